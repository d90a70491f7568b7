/*
 * Lets a class implement just the encode for a plain Result: the WordWrap overload falls back to
 * LineLength and that one to Result, through virtual calls, so an override at either level takes
 * effect.
 */
#include "httpd/mime/encodable.h"

#include "httpd/mime/tostring.h"
#include "httpd/mime/wordwrap.h"

namespace Kestrow
{
namespace Mime
{

size_t Encodable::encode(const Capabilities &capabilities, Kestrow::Filter::LineLength *out, bool last) const
{
    // The cast selects the other overload; without it the call would resolve to this one and
    // recurse.
    return encode(capabilities, static_cast<Kestrow::Filter::Result *>(out), last);
}

size_t Encodable::encode(const Capabilities &capabilities, Kestrow::Filter::WordWrap *out, bool last) const
{
    return encode(capabilities, static_cast<Kestrow::Filter::LineLength *>(out), last);
}

std::string Encodable::str(bool utf8) const
{
    ToString target;
    encode(utf8 ? Capabilities::utf8() : Capabilities::standard(), target.result(), true);
    return target.value();
}

} // namespace Mime
} // namespace Kestrow
