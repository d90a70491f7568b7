// The value of one "set-cookie" line: the url-encoded name and value, and the attributes after
// "; " unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Httpd
{

class SetCookie
{
public:
    // throws std::invalid_argument when the attributes hold CR, LF or NUL
    SetCookie(const char *name, size_t namesize, const char *value, size_t valuesize, const char *attributes,
              size_t attributessize);
    virtual ~SetCookie() = default;

    const std::string &value() const { return _value; }

private:
    std::string _value;
};

} // namespace Httpd
} // namespace Kestrow
