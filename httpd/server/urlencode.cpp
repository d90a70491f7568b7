/*
 * Passes runs of bytes that need no escape on in one append and encodes the others one by one, so
 * nothing is buffered between calls.
 */
#include "httpd/server/urlencode.h"

#include <cctype>

namespace Kestrow
{
namespace Filter
{

size_t UrlEncode::process(const char *data, size_t size, bool last)
{
    static const char digits[] = "0123456789abcdef";
    size_t total = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        // Unsigned, because isalnum is undefined for negative values and the halves of the byte
        // index the digit table.
        auto byte = static_cast<unsigned char>(data[i]);
        if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') continue;
        if (i > start) total += _next->append(data + start, i - start, false);
        if (byte == ' ')
            total += _next->append("+", 1, false);
        else
        {
            // The high four bits come first: '/' is 0x2f and becomes "%2f".
            const char encoded[3] = {'%', digits[byte >> 4], digits[byte & 0xf]};
            total += _next->append(encoded, 3, false);
        }
        start = i + 1;
    }
    if (size > start) total += _next->append(data + start, size - start, last);
    return total;
}

} // namespace Filter
} // namespace Kestrow
