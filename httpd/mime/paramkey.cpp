/*
 * Reads a parameter key and its RFC 2231 suffix, if there is one. ParamKey walks over the key
 * characters and at a '*' lets Rfc2231 try the rest; a failed try is caught and the walk goes on.
 * The '=' is not consumed but left to the caller.
 */
#include "httpd/mime/paramkey.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

namespace
{
bool keychar(char c)
{
    auto byte = static_cast<unsigned char>(c);
    if (byte > 127 || byte < 32 || byte == 127) return false;
    if (c == ' ' || c == '\t' || c == '=') return false;
    // '*' is missing from this set on purpose of the walk: it counts as a key character until a
    // suffix is recognised.
    return std::strchr("()<>@,;:\\/[]?\"", c) == nullptr;
}
} // namespace

Rfc2231::Rfc2231(const char *text, size_t size)
{
    size_t i = 0;
    while (i < size && text[i] >= '0' && text[i] <= '9')
    {
        _section = true;
        // A bare "name*" is encoded by default; a section number clears that until a '*' after it
        // sets it again.
        _encoded = false;
        _number = _number * 10 + static_cast<uint64_t>(text[i] - '0');
        ++i;
    }
    bool starred = false;
    for (; i < size; ++i)
    {
        if (text[i] == '=')
        {
            _consumed = i;
            return;
        }
        if (text[i] != '*') throw std::runtime_error("another asterisk expected");
        if (!_section) throw std::runtime_error("section number if missing");
        if (starred) throw std::runtime_error("too many asterisks");
        starred = true;
        _encoded = true;
    }
    throw std::runtime_error("end of parameter key not found");
}

ParamKey::ParamKey(const char *text, size_t size) : _name(text)
{
    size_t i = 0;
    while (i < size && keychar(text[i]))
    {
        if (text[i] == '*' && i > 0)
        {
            try
            {
                // For "name*1*=x" i is 4 and the suffix takes 2 bytes, so the key consumes 4 + 1 +
                // 2 = 7. A throw here comes before any field is set.
                Rfc2231 suffix(text + i + 1, size - i - 1);
                _length = i;
                _section = suffix.section();
                _encoded = suffix.encoded();
                _number = suffix.number();
                _consumed = i + 1 + suffix.consumed();
                return;
            }
            catch (const std::runtime_error &)
            {
                // not a suffix: the '*' is part of the name
            }
        }
        ++i;
    }
    if (i == 0) throw std::runtime_error("invalid parameter key");
    _length = i;
    _consumed = i;
}

bool ParamKey::equals(const char *name, size_t length) const
{
    // The name is not terminated, so equal lengths must be established before the bytes are
    // compared.
    return length == _length && strncasecmp(name, _name, length) == 0;
}

} // namespace Mime
} // namespace Kestrow
