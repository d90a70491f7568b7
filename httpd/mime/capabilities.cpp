/*
 * Keeps two shared settings that differ only in UTF-8 and tells whether a transfer encoding fits
 * one. Each is built at its first call, and its reference then holds until the process exits.
 */
#include "httpd/mime/capabilities.h"

#include "httpd/mime/contenttransferencoding.h"

namespace Kestrow
{
namespace Mime
{

const Capabilities &Capabilities::standard()
{
    static const Capabilities capabilities(false, false, Kestrow::Filter::BufferSize(998, 78));
    return capabilities;
}

const Capabilities &Capabilities::utf8()
{
    static const Capabilities capabilities(true, false, Kestrow::Filter::BufferSize(998, 78));
    return capabilities;
}

bool Capabilities::compatible(const ContentTransferEncoding &encoding) const
{
    if (_utf8) return true;
    int type = encoding.type();
    return type == 0 || type == 1 || type == 3;
}

} // namespace Mime
} // namespace Kestrow
