/*
 * Parses a content type into views of the caller's text and writes it back with its parameters.
 * Type checks the part before the ';' and reports how many bytes it took, and the parameters are
 * parsed from there. One encode() counts line lengths only, the other wraps words within the
 * limits of the capabilities.
 */
#include "httpd/mime/contenttype.h"

#include "httpd/mime/lexical.h"
#include "httpd/mime/wordwrap.h"

#include <strings.h>

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

ContentType::Type::Type(const char *text, size_t size)
{
    size_t i = 0;
    while (i < size && whitespace(text[i])) ++i;
    if (i >= size) throw std::runtime_error("no maintype in content-type");
    _start = text + i;
    for (; i < size && text[i] != ';'; ++i)
    {
        auto byte = static_cast<unsigned char>(text[i]);
        if (text[i] == '/')
        {
            if (_subtype != nullptr) throw std::runtime_error("only one slash can be used in a content-type");
            _subtype = text + i + 1;
            continue;
        }
        // Control bytes, spaces and bytes beyond ASCII are refused, so a space before the ';'
        // throws too.
        if (byte > 127 || byte <= 32 || byte == 127) throw std::runtime_error("invalid content-type");
    }
    // For " text/plain; charset=utf-8" the loop stops at index 11 and the type starts at 1, so the
    // length is 10 and 12 bytes are consumed, the ';' included.
    _length = static_cast<size_t>(text + i - _start);
    _consumed = i < size ? i + 1 : i;
    if (_subtype == nullptr || _subtype == _start + _length) throw std::runtime_error("no subtype in content-type");
}

bool ContentType::Type::main(const char *name) const
{
    // The subtype starts just behind the slash, so "text/plain" gives 4. Lengths are compared
    // first because the view has no terminator.
    size_t length = static_cast<size_t>(_subtype - 1 - _start);
    return std::strlen(name) == length && strncasecmp(name, _start, length) == 0;
}

bool ContentType::Type::sub(const char *name) const
{
    size_t length = static_cast<size_t>(_start + _length - _subtype);
    return std::strlen(name) == length && strncasecmp(name, _subtype, length) == 0;
}

bool ContentType::Type::equals(const char *text) const
{
    return std::strlen(text) == _length && strncasecmp(text, _start, _length) == 0;
}

// _type must stay declared before _params, whose start depends on the bytes it consumed.
ContentType::ContentType(const char *text, size_t size, bool strict)
    : _type(text, size), _params(text + _type.consumed(), size - _type.consumed(), true)
{
    if (strict && _type.main("multipart") && !_params.parameter("boundary"))
    {
        throw std::runtime_error("boundary missing for content-type: " + std::string(text, size));
    }
}

size_t ContentType::encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const
{
    Kestrow::Filter::LineLength counter(out);
    // The type is the last piece only when no parameters follow; otherwise the end mark is left to
    // them.
    size_t total = counter.append(_type.data(), _type.size(), last && _params.list().empty());
    return total + _params.write(capabilities, &counter, true, last);
}

size_t ContentType::encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const
{
    Kestrow::Filter::WordWrap wrap(out, out->size(), capabilities.limit());
    size_t total = wrap.append(_type.data(), _type.size(), last && _params.list().empty());
    total += _params.encode(capabilities, &wrap, last);
    // The wrap holds back its last word, which must be released before the total is complete.
    return total + wrap.release();
}

// Matches the whole type without regard to case or parameters; a type not listed, such as
// text/plain, gives null.
const char *ContentType::defaultName() const
{
    static const struct
    {
        const char *type, *name;
    } names[] = {
        {"text/html", "index.html"},
        {"text/text", "index.txt"},
        {"image/gif", "image.gif"},
        {"image/jpg", "image.jpg"},
        {"image/jpeg", "image.jpg"},
        {"image/png", "image.png"},
        {"image/svg+xml", "image.svg"},
        {"video/avi", "video.avi"},
        {"video/mp4", "video.mp4"},
        {"application/x-zip-compressed", "compressed.zip"},
        {"application/zip", "compressed.zip"},
        {"application/gzip", "compressed.gz"},
    };
    for (const auto &entry : names)
    {
        if (_type.equals(entry.type)) return entry.name;
    }
    return nullptr;
}

} // namespace Mime
} // namespace Kestrow
