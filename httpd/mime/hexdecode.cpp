/*
 * Decodes with a state kept between calls, so "%4" in one call and "a" in the next still give one
 * byte. Plain runs go on as blocks, decoded bytes one by one.
 */
#include "httpd/mime/hexdecode.h"

#include <cctype>

namespace Kestrow
{
namespace Filter
{

namespace
{
int digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}
} // namespace

size_t HexDecode::process(const char *data, size_t size, bool last)
{
    size_t result = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        char c = data[i];
        if (_state == 0)
        {
            if (c != '%') continue;
            if (i > start) result += _next->append(data + start, i - start, false);
            _state = 1;
        }
        else if (_state == 1)
        {
            _first = c;
            _state = 2;
        }
        else
        {
            // "%4a" gives 4 * 16 + 10 = 74, the letter J.
            char byte = static_cast<char>(digit(_first) * 16 + digit(c));
            result += _next->append(&byte, 1, false);
            _state = 0;
            start = i + 1;
        }
    }
    if (_state == 0 && size > start) return result + _next->append(data + start, size - start, last);
    // No plain bytes are left to carry the end mark, so a zero-length append hands it on.
    if (last) result += _next->append(data, 0, true);
    return result;
}

} // namespace Filter
} // namespace Kestrow
