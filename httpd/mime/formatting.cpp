/*
 * Narrows a set of class bits as characters come in: a class survives until some character rules
 * it out, so empty text belongs to all of them.
 */
#include "httpd/mime/formatting.h"

#include <cctype>
#include <cstring>

namespace Kestrow
{
namespace Mime
{

Formatting::Formatting(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i) process(text[i]);
}

void Formatting::process(char c)
{
    auto byte = static_cast<unsigned char>(c);
    unsigned keep;
    if (byte > 127)
        keep = 31 & ~1u;
    else if (std::isalnum(byte) || (c != 0 && std::strchr("~`!#$%^&*-_+{}|'", c) != nullptr))
        keep = 31;
    else if (c == '.')
        keep = 1 | 8 | 16;
    else if (c == '/' || c == '=' || c == '?')
        keep = 1 | 2 | 4 | 16;
    else if (c == ',')
        keep = 1 | 8;
    else if (c == ' ')
        keep = 1 | 4;
    else if (byte > 32 && byte < 127)
        keep = 1;
    else
        keep = 0;
    // a dotted atom has no '.' first, last or after another '.'
    if (c == '.' && (_first || _lastdot)) keep &= ~16u;
    // Bits are only cleared here: "a.b" goes from 31 to 25, which leaves ASCII, parameter value
    // and dotted atom.
    _mask &= keep;
    // A trailing dot shows only once the text ends, so dottedatom() checks this flag besides the
    // mask.
    _lastdot = c == '.';
    _first = false;
}

} // namespace Mime
} // namespace Kestrow
