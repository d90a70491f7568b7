/*
 * Passes runs of bytes on unchanged with the escape character between them, so a"b goes out as a,
 * then a backslash, then "b when the set holds the double quote.
 */
#include "httpd/mime/escape.h"

#include <cstring>

namespace Kestrow
{
namespace Filter
{

bool Escape::escaped(char byte) const
{
    // strchr also finds the terminator, so a zero byte is ruled out first.
    return byte != 0 && std::strchr(_set, byte) != nullptr;
}

size_t Escape::process(const char *data, size_t size, bool last)
{
    size_t total = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (!escaped(data[i])) continue;
        if (i > start) total += _next->append(data + start, i - start, false);
        total += _next->append(&_escape, 1, false);
        start = i;
    }
    if (size > start) total += _next->append(data + start, size - start, last);
    return total;
}

} // namespace Filter
} // namespace Kestrow
