#include "httpd/server/setcookie.h"

#include <algorithm>
#include <stdexcept>

#include "base/filter/string.h"
#include "httpd/server/urlencode.h"

namespace Kestrow
{
namespace Httpd
{

SetCookie::SetCookie(const char *name, size_t namesize, const char *value, size_t valuesize, const char *attributes,
                     size_t attributessize)
{
    Kestrow::Filter::String sink(&_value);
    Kestrow::Filter::UrlEncode encode(&sink);
    encode.process(name, namesize, false);
    _value += '=';
    encode.process(value, valuesize, false);
    if (attributessize == 0) return;
    // a line break would end the header line and let the attributes write headers of their own
    const char *end = attributes + attributessize;
    if (std::any_of(attributes, end, [](char c) { return c == '\r' || c == '\n' || c == '\0'; }))
        throw std::invalid_argument("cookie attributes hold a line break");
    _value += "; ";
    _value.append(attributes, attributessize);
}

} // namespace Httpd
} // namespace Kestrow
