// Url-encoded name and value pairs, as a form body brings them, sorted by name; the first value of
// a name stays. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace Kestrow
{
namespace Httpd
{

class Variables
{
public:
    Variables() = default;
    virtual ~Variables() = default;

    // adds every '&'-separated pair of the text
    void parse(const char *text, size_t size);

    // adds one name=value pair; a piece without '=' is ignored
    void add(const char *text, size_t size);

    // adds a pair after url-decoding both; a name already present keeps its value
    void add(const char *name, size_t namesize, const char *value, size_t valuesize);

    const std::map<std::string, std::string> &map() const { return _map; }

    // the value of a name, or null
    const std::string *get(const std::string &name) const
    {
        auto it = _map.find(name);
        return it == _map.end() ? nullptr : &it->second;
    }

    // bytes held by names and values
    size_t bytes() const { return _bytes; }

private:
    std::map<std::string, std::string> _map;
    size_t _bytes = 0;
};

} // namespace Httpd
} // namespace Kestrow
