// One MIME parameter: its key and its value.
#pragma once

#include "httpd/mime/encodable.h"
#include "httpd/mime/paramkey.h"
#include "httpd/mime/paramvalue.h"

#include <string>

namespace Kestrow
{
namespace Mime
{

class Param : public Encodable
{
public:
    // key '=' value from the text; throws std::runtime_error ("missing =", the key's and the
    // value's errors)
    Param(const char *text, size_t size, bool strict);

    // a parameter of a name and a ready value; the name must outlive it; throws
    // std::runtime_error "invalid key" when the name is not one key
    Param(const char *name, const char *value, size_t length);
    Param(const char *name, const std::string &value) : Param(name, value.data(), value.size()) {}

    const ParamKey &key() const { return _key; }
    const std::string &value() const { return _value.value(); }
    std::string &value() { return _value.value(); }

    // the bytes of the text taken by key, '=' and value
    size_t consumed() const { return _key.consumed() + 1 + _value.consumed(); }

    using Encodable::encode;
    // name=value on lines of at most the capabilities' characters, split into sections when long
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const override;

    // the same from where the output's line stands, leaving room for a ';' after it
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const override;

    // writes the parameter with at most limit characters a line from the column on; separated
    // puts a blank (or a fold) before it; returns the bytes written
    size_t write(Kestrow::Filter::Result *out, size_t limit, size_t column, bool separated, bool last) const;

private:
    ParamKey _key;
    ParamValue _value;
};

} // namespace Mime
} // namespace Kestrow
