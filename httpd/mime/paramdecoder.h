// Decodes an RFC 2231 extended value: percent escapes, then the named character set to UTF-8,
// appended to a caller's string. Used by one thread.
#pragma once

#include "base/filter/string.h"
#include "httpd/mime/charset.h"
#include "httpd/mime/hexdecode.h"

#include <string>

namespace Kestrow
{
namespace Mime
{

class ParamDecoder
{
public:
    // target is not owned and must outlive the decoder; throws std::runtime_error "Conversion not
    // possible" when the charset is unknown
    ParamDecoder(std::string *target, const std::string &charset)
        : _string(target), _charset(&_string, (charset).c_str(), "utf-8//TRANSLIT"), _hex(&_charset)
    {}
    virtual ~ParamDecoder() = default;

    // passes more encoded bytes through the chain
    void process(const char *data, size_t size, bool last) { _hex.process(data, size, last); }

private:
    Kestrow::Filter::String _string;
    Kestrow::Filter::Charset _charset;
    Kestrow::Filter::HexDecode _hex;
};

// the charset and language of an extended value: charset'language'rest
class ParamCharset
{
public:
    // throws std::runtime_error "no charset found" or "no language found"
    ParamCharset(const char *text, size_t size);
    virtual ~ParamCharset() = default;

    const std::string &charset() const { return _charset; }

    // bytes up to and including the second single quote
    size_t consumed() const { return _consumed; }

private:
    std::string _charset;
    size_t _consumed = 0;
};

} // namespace Mime
} // namespace Kestrow
