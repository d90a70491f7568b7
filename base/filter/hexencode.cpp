/*
 * Splits the input into runs of allowed bytes, passed on straight from the caller's buffer, and
 * three-character codes for the rest.
 */
#include "base/filter/hexencode.h"

#include <cstring>

namespace Kestrow
{
namespace Filter
{

bool HexEncode::allowed(unsigned char byte) const
{
    // printable in the POSIX locale, which the program never leaves
    if (byte < 0x20 || byte > 0x7e) return false;
    // strchr would also match the terminator, but the range check has already refused a zero byte.
    return _extra == nullptr || std::strchr(_extra, byte) == nullptr;
}

size_t HexEncode::process(const char *data, size_t size, bool last)
{
    static const char digits[] = "0123456789abcdef";
    size_t total = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        unsigned char byte = data[i];
        if (allowed(byte)) continue;
        if (i > start) total += _next->append(data + start, i - start, last);
        // The high four bits come first: a newline, 0x0a, becomes "%0a", so one input byte adds
        // three to the output.
        const char encoded[3] = {'%', digits[byte >> 4], digits[byte & 0xf]};
        total += _next->append(encoded, sizeof(encoded), false);
        start = i + 1;
    }
    if (size > start) total += _next->append(data + start, size - start, last);
    return total;
}

} // namespace Filter
} // namespace Kestrow
