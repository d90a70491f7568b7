// The text of one instant for "date" and "last-modified" lines: "Sun, 06 Nov 1994 08:49:37 GMT".
#pragma once

#include <cstddef>
#include <ctime>

namespace Kestrow
{
namespace Httpd
{

class Timestamp
{
public:
    explicit Timestamp(time_t instant);
    virtual ~Timestamp() = default;

    time_t instant() const { return _instant; }
    const char *data() const { return _text; }
    size_t size() const { return _size; }

private:
    time_t _instant;
    struct tm _tm;
    char _text[100];
    size_t _size;
};

} // namespace Httpd
} // namespace Kestrow
