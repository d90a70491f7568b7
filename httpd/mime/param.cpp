/*
 * Builds a parameter from header text or from a name and a ready value, checking the key before
 * the value is made, and writes it through a ParamSplitter. The encode overloads differ in the
 * starting column and the room they leave on the line.
 */
#include "httpd/mime/param.h"

#include "httpd/mime/linelength.h"
#include "httpd/mime/paramsplitter.h"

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

// The check is an argument of the value's constructor, so a missing '=' throws before any value is
// read. _key must stay declared before _value.
Param::Param(const char *text, size_t size, bool strict)
    : _key(text, size),
      _value(expectEquals(_key, text, size), text + _key.consumed() + 1, size - _key.consumed() - 1, strict)
{}

// The comma operator runs the check, then passes on just the string. "a b" is refused because its
// key ends after 1 of 3 bytes.
Param::Param(const char *name, const char *value, size_t length)
    : _key(name, std::strlen(name)), _value((whole(_key, name), std::string(value, length)))
{}

size_t Param::write(Kestrow::Filter::Result *out, size_t limit, size_t column, bool separated, bool last) const
{
    const std::string &text = value();
    ParamSplitter splitter(out, _key, text, limit, column, separated);
    size_t total = splitter.begin();
    total += splitter.process(text.data(), text.size(), last);
    return total + splitter.finish();
}

size_t Param::encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const
{
    // A plain Result gives no column, so the line is taken to start at 0.
    return write(out, capabilities.limit().characters(), 0, false, last);
}

size_t Param::encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const
{
    return write(out, capabilities.limit().characters() - 1, out->size().characters(), false, last);
}

} // namespace Mime
} // namespace Kestrow
