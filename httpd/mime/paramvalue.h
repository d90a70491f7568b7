// The value of a MIME parameter: a token or a quoted string, or an RFC 2231 extended value
// decoded to UTF-8. Owns its text.
#pragma once

#include "httpd/mime/paramkey.h"

#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Mime
{

class ParamValue
{
public:
    // reads the value after the '='; with strict set a token must hold only ASCII and no special
    // characters; throws std::runtime_error
    ParamValue(const ParamKey &key, const char *text, size_t size, bool strict);

    // a ready value
    explicit ParamValue(std::string value) : _value(std::move(value)) {}
    virtual ~ParamValue() = default;

    const std::string &value() const { return _value; }
    std::string &value() { return _value; }
    size_t consumed() const { return _consumed; }

private:
    std::string _value;
    size_t _consumed = 0;
};

} // namespace Mime
} // namespace Kestrow
