/*
 * Cuts the raw value out of the text after a parameter's '=', quoted or bare, and then decodes it
 * to UTF-8 when the key marks it extended. The consumed count measures input bytes, quotes and
 * escapes included, so it can differ from the length of the value.
 */
#include "httpd/mime/paramvalue.h"

#include "httpd/mime/lexical.h"
#include "httpd/mime/paramdecoder.h"

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

ParamCharset::ParamCharset(const char *text, size_t size)
{
    const char *first = static_cast<const char *>(std::memchr(text, '\'', size));
    if (first == nullptr) throw std::runtime_error("no charset found");
    _charset.assign(text, static_cast<size_t>(first - text));
    size_t rest = size - static_cast<size_t>(first - text) - 1;
    const char *second = static_cast<const char *>(std::memchr(first + 1, '\'', rest));
    if (second == nullptr) throw std::runtime_error("no language found");
    // In utf-8'en'x the quotes stand at 5 and 8, so 9 bytes are consumed and the language is
    // skipped unread.
    _consumed = static_cast<size_t>(second - text) + 1;
}

ParamValue::ParamValue(const ParamKey &key, const char *text, size_t size, bool strict)
{
    std::string raw;
    if (size > 0 && text[0] == '"')
    {
        QuotedString quoted(text, size);
        raw = quoted.value();
        _consumed = quoted.consumed();
    }
    else
    {
        size_t i = 0;
        for (; i < size && !whitespace(text[i]) && text[i] != ';'; ++i)
        {
            if (!strict) continue;
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte > 127) throw std::runtime_error("non-ascii character in parameter value");
            if (byte < 32 || byte == 127) throw std::runtime_error("control character in parameter value");
            // strchr would also match a zero byte, at the set's terminator, but the control check
            // above has already thrown for it.
            if (std::strchr("()<>@,:\\/[]?=\"", text[i]) != nullptr)
            {
                throw std::runtime_error("invalid character in parameter value");
            }
        }
        raw.assign(text, i);
        _consumed = i;
    }
    // A section stays raw even when encoded: in title*0*=utf-8''%E2%82; title*1*=%AC the character
    // is cut in two and the second section names no charset.
    if (!key.encoded() || key.section())
    {
        _value = std::move(raw);
        return;
    }
    ParamCharset charset(raw.data(), raw.size());
    ParamDecoder decoder(&_value, charset.charset());
    decoder.process(raw.data() + charset.consumed(), raw.size() - charset.consumed(), true);
}

} // namespace Mime
} // namespace Kestrow
