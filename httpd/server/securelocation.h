// The https address to which a request on a plain listener is redirected: the host of the
// request (without its port), the secure port unless it is 443, and the request target.
#pragma once

#include <string>

namespace Kestrow
{
namespace Httpd
{

class Header;

class SecureLocation
{
public:
    // throws std::runtime_error "no host header set" without a host, and "invalid host header"
    // for a host that could change what the address means
    SecureLocation(const Header &header, unsigned short port);
    virtual ~SecureLocation() = default;

    const std::string &text() const { return _text; }

private:
    std::string _text;
};

} // namespace Httpd
} // namespace Kestrow
