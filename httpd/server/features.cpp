/*
 * Reads the request head once, at construction, and keeps the results as plain members and flag
 * bits.
 */
#include "httpd/server/features.h"

#include "httpd/server/header.h"

namespace Kestrow
{
namespace Httpd
{

Features::Features(const Header &header)
    : _method(header.method().id()), _major(header.version().major()), _minor(header.version().minor()),
      _ifModifiedSince(header.ifModifiedSince()), _etags(header, "if-none-match")
{
    // Version 1.0 leaves the flag unset; 1.1 and 2.0 set it.
    if (_major > 1 || (_major == 1 && _minor > 0)) _flags |= Http11;
    if (header.keepalive()) _flags |= KeepAlive;
}

} // namespace Httpd
} // namespace Kestrow
