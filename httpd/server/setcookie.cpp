#include "httpd/server/setcookie.h"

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
    _value += "; ";
    _value.append(attributes, attributessize);
}

} // namespace Httpd
} // namespace Kestrow
