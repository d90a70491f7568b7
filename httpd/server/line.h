// One header line of a request head: name and value, NUL-terminated in place in the head's bytes.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstring>

namespace Kestrow
{
namespace Httpd
{

class Line
{
public:
    Line(const char *name, size_t namesize, const char *value, size_t valuesize)
        : _name(name), _namesize(namesize), _value(value), _valuesize(valuesize)
    {}
    virtual ~Line() = default;

    const char *name() const { return _name; }
    size_t namesize() const { return _namesize; }
    const char *value() const { return _value; }
    size_t valuesize() const { return _valuesize; }

    // the name equals this one, ignoring case
    bool equals(const char *name) const { return strcasecmp(_name, name) == 0; }

    // the same line in a copy of the head's bytes
    void rebase(const char *from, const char *to)
    {
        _name = to + (_name - from);
        _value = to + (_value - from);
    }

private:
    const char *_name;
    size_t _namesize;
    const char *_value;
    size_t _valuesize;
};

} // namespace Httpd
} // namespace Kestrow
