// A MIME content type with its parameters, such as text/plain; charset=utf-8. The type is a view
// into the parsed text, which must outlive it; comparisons ignore case.
#pragma once

#include "httpd/mime/encodable.h"
#include "httpd/mime/params.h"

#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Mime
{

class ContentType : public HeaderField
{
public:
    // the main type, '/', the subtype, up to the ';' that starts the parameters
    class Type
    {
    public:
        // throws std::runtime_error "no maintype in content-type", "only one slash can be used in
        // a content-type", "invalid content-type" or "no subtype in content-type"
        Type(const char *text, size_t size);
        virtual ~Type() = default;

        bool main(const char *name) const;
        bool sub(const char *name) const;
        bool equals(const char *text) const;
        bool equals(const std::string &text) const { return equals(text.c_str()); }

        // the whole type, the subtype
        const char *data() const { return _start; }
        size_t size() const { return _length; }
        const char *subtype() const { return _subtype; }

        // bytes of the field taken by the type and its ';'
        size_t consumed() const { return _consumed; }

    private:
        const char *_start = nullptr;
        const char *_subtype = nullptr;
        size_t _length = 0;
        size_t _consumed = 0;
    };

    // parses type and parameters (values always strict); strict also asks a multipart type for a
    // boundary, else std::runtime_error "boundary missing for content-type: " and the text
    ContentType(const char *text, size_t size, bool strict);

    const Type &type() const { return _type; }
    const Params &params() const { return _params; }
    Params &params() { return _params; }

    using Encodable::encode;
    // the type and its parameters
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const override;

    // the same through a word wrap that starts where the output's line stands
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const override;

    // a file name for the type, or null
    const char *defaultName() const;

private:
    Type _type;
    Params _params;
};

} // namespace Mime
} // namespace Kestrow
