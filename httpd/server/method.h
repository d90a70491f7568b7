// The method of a request line: its number and the bytes it took (the name and the blanks after).
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Httpd
{

class Method
{
public:
    enum
    {
        GET = 0,
        HEAD = 1,
        POST = 2,
        PUT = 3,
        DELETE = 4,
        CONNECT = 5,
        OPTIONS = 6,
        TRACE = 7,
        PATCH = 8
    };

    Method() = default;
    Method(int id, size_t length) : _id(id), _length(length) {}
    virtual ~Method() = default;

    int id() const { return _id; }
    size_t length() const { return _length; }

    // the name of a method number, or null
    static const char *name(int id);

private:
    int _id = -1;
    size_t _length = 0;
};

} // namespace Httpd
} // namespace Kestrow
