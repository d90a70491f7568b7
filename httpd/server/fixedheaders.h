// Header lines, each ending in CR LF, written right after every status line of a server.
#pragma once

#include <string>

namespace Kestrow
{
namespace Httpd
{

class FixedHeaders
{
public:
    FixedHeaders() = default;
    virtual ~FixedHeaders() = default;

    const std::string &text() const { return _text; }

private:
    std::string _text;
};

} // namespace Httpd
} // namespace Kestrow
