// The framing pieces of a multipart body: a part's text with its preamble, the boundary line after
// the preamble, the separator a boundary line is compared with, and the epilogue. Every piece is a
// view into text that must outlive it. Used by one thread.
#pragma once

#include "base/filter/result.h"
#include "httpd/mime/encodable.h"
#include "httpd/mime/strings.h"

#include <cstddef>

namespace Kestrow
{
namespace Mime
{

// a part of a multipart body: its text begins with the preamble, the boundary line follows
class Part
{
public:
    Part(const char *text, size_t preamble, size_t size) : _text(text), _preamble(preamble), _size(size) {}
    virtual ~Part() = default;

    const char *text() const { return _text; }
    size_t preamble() const { return _preamble; }
    size_t size() const { return _size; }

private:
    const char *_text;
    size_t _preamble;
    size_t _size;
};

// the text a boundary line carries: "--" and the boundary parameter
class Separator
{
public:
    Separator(const char *text, size_t size) : _text(text, size) {}
    virtual ~Separator() = default;

    const String &text() const { return _text; }

private:
    String _text;
};

// one boundary line, ending in CR LF or, when it closes the body, in "--" CR LF
class Boundary
{
public:
    Boundary(const char *data, size_t size) : _line(data, size) {}
    explicit Boundary(const Part &part);
    virtual ~Boundary() = default;

    const String &line() const { return _line; }

    // the line closes the body
    bool closing() const;

    // the line is at least 3 bytes, ends in CR LF, and carries the separator's text
    bool operator==(const Separator &separator) const;

    // writes the line as an ordinary or a closing boundary; returns the bytes written
    size_t encode(Kestrow::Filter::Result *out, bool closing, bool last) const;

private:
    String _line;
};

// the text before a boundary line, which the writer ends with CR LF
class Preamble : public String, public Encodable
{
public:
    Preamble(const char *data, size_t size, const Boundary &boundary) : String(data, size), _boundary(boundary) {}
    explicit Preamble(const Part &part);

    const Boundary &boundary() const { return _boundary; }

    using Encodable::encode;
    // nothing for empty text, else the text ending in CR LF
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const override;

private:
    Boundary _boundary;
};

// the text after the closing boundary, which the writer ends with CR LF
class Epilogue : public String, public Encodable
{
public:
    using String::String;

    using Encodable::encode;
    // nothing for empty text, else the text ending in CR LF
    size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const override;
};

// the shared empty pieces, made on first use
const Preamble &empty_preamble();
const Epilogue &empty_epilogue();

} // namespace Mime
} // namespace Kestrow
