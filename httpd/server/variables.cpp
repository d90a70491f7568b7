/*
 * Splits a form body at each '&', then each piece at its first '=', and stores the decoded pair.
 * Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its name or value.
 */
#include "httpd/server/variables.h"

#include "base/filter/string.h"
#include "httpd/server/urldecode.h"

#include <cstring>

namespace Kestrow
{
namespace Httpd
{

namespace
{
std::string decode(const char *text, size_t size)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    Kestrow::Filter::UrlDecode decoder(&sink);
    decoder.process(text, size, true);
    return out;
}
} // namespace

void Variables::parse(const char *text, size_t size)
{
    while (size > 0)
    {
        const char *amp = static_cast<const char *>(std::memchr(text, '&', size));
        size_t piece = amp ? static_cast<size_t>(amp - text) : size;
        add(text, piece);
        if (amp == nullptr) return;
        // The 1 is the '&' itself: of the 7 bytes of "a=1&b=2" the piece takes 3, and 3 are left.
        size -= piece + 1;
        text = amp + 1;
    }
}

void Variables::add(const char *text, size_t size)
{
    const char *equals = static_cast<const char *>(std::memchr(text, '=', size));
    if (equals == nullptr) return;
    size_t namesize = static_cast<size_t>(equals - text);
    add(text, namesize, equals + 1, size - namesize - 1);
}

void Variables::add(const char *name, size_t namesize, const char *value, size_t valuesize)
{
    std::string key = decode(name, namesize);
    // Compared after decoding, so "a" and "%61" are the same name. Returning here also keeps a
    // dropped value out of _bytes.
    if (_map.count(key) != 0) return;
    std::string decoded = decode(value, valuesize);
    _bytes += key.size() + decoded.size();
    _map.emplace(std::move(key), std::move(decoded));
}

} // namespace Httpd
} // namespace Kestrow
