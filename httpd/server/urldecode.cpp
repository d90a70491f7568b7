/*
 * Turns url-encoded bytes into plain ones with a three-state machine and hands each call's output
 * on in one append. The state and the first digit live in the object, so an escape cut between two
 * calls, "%4" and then "1", still becomes "A".
 */
#include "httpd/server/urldecode.h"

#include <cctype>
#include <string>

namespace Kestrow
{
namespace Filter
{

namespace
{
int hex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

size_t UrlDecode::process(const char *data, size_t size, bool last)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i)
    {
        char c = data[i];
        if (_state == 0)
        {
            if (c == '%')
                _state = 1;
            else
                out += c == '+' ? ' ' : c;
        }
        else if (_state == 1)
        {
            if (hex(c) < 0)
            {
                out += '%';
                out += c;
                _state = 0;
                continue;
            }
            // Kept as the character, not its value, because it is written back as it came when the
            // second digit is not hexadecimal: "%4x" stays "%4x".
            _saved = c;
            _state = 2;
        }
        else
        {
            if (hex(c) < 0)
                out.append({'%', _saved, c});
            else
                out += static_cast<char>(hex(_saved) * 16 + hex(c));
            _state = 0;
        }
    }
    // Forgets a half-read escape, so that later input starts plain.
    if (last) _state = 0;
    return _next->append(out.data(), out.size(), last);
}

} // namespace Filter
} // namespace Kestrow
