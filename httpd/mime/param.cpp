#include "httpd/mime/param.h"

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

namespace
{
const ParamKey &expectEquals(const ParamKey &key, const char *text, size_t size)
{
    if (key.consumed() >= size || text[key.consumed()] != '=') throw std::runtime_error("missing =");
    return key;
}

const ParamKey &whole(const ParamKey &key, const char *name)
{
    if (key.consumed() != std::strlen(name)) throw std::runtime_error("invalid key");
    return key;
}
} // namespace

Param::Param(const char *text, size_t size, bool strict)
    : _key(text, size),
      _value(expectEquals(_key, text, size), text + _key.consumed() + 1, size - _key.consumed() - 1, strict)
{}

Param::Param(const char *name, const char *value, size_t length)
    : _key(name, std::strlen(name)), _value((whole(_key, name), std::string(value, length)))
{}

} // namespace Mime
} // namespace Kestrow
