// Base of every MIME value that the writing side can put into a header. Writers produce their
// bytes through a filter chain and return the number of bytes they wrote. Used by one thread.
#pragma once

#include "base/filter/result.h"
#include "httpd/mime/capabilities.h"

#include <string>

namespace Kestrow
{
namespace Filter
{
class LineLength;
class WordWrap;
} // namespace Filter

namespace Mime
{

class Encodable
{
public:
    virtual ~Encodable() = default;

    // writes the whole item; last marks the last piece
    virtual size_t encode(const Capabilities &capabilities, Kestrow::Filter::Result *out, bool last) const = 0;

    // writes into a chain that knows where its line stands; by default as into any Result
    virtual size_t encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const;

    // writes into a word-wrapping chain; by default as into a LineLength
    virtual size_t encode(const Capabilities &capabilities, Kestrow::Filter::WordWrap *out, bool last) const;

    // whether the item can be written with these capabilities
    virtual bool encodable(const Capabilities &) const { return true; }

    // the item as text, with or without UTF-8
    virtual std::string str(bool utf8) const;

    operator std::string() const { return str(true); }
};

// a whole header field value, such as a content type
class HeaderField : public Encodable
{};

} // namespace Mime
} // namespace Kestrow
