// The entity tags that a request names in one kind of header line ("if-none-match"), exactly as
// written, and whether a "*" was among them.
#pragma once

#include <set>
#include <string>

namespace Kestrow
{
namespace Httpd
{

class Header;

class ETags
{
public:
    ETags() = default;

    // the tags of every line of that name
    ETags(const Header &header, const char *name);
    virtual ~ETags() = default;

    // adds the ','-separated items of one header value
    void parse(const char *text);

    bool any() const { return _any; }
    const std::set<std::string> &tags() const { return _tags; }

private:
    bool _any = false;
    std::set<std::string> _tags;
};

} // namespace Httpd
} // namespace Kestrow
