/*
 * Asks libmagic for types through the optional bindings of library(), testing each before its
 * call, so that a missing library or function ends in null. The constructor only opens the handle;
 * the first lookup loads the database through ready().
 */
#include "httpd/magic/cookie.h"

namespace Kestrow
{
namespace Magic
{

Cookie::Cookie(int flags)
{
    const LibMagic &magic = library();
    if (magic.open) _cookie = magic.open(flags);
}

Cookie::~Cookie()
{
    const LibMagic &magic = library();
    if (_cookie != nullptr && magic.close) magic.close(_cookie);
}

void Cookie::initialize()
{
    const LibMagic &magic = library();
    if (_cookie != nullptr && magic.load) magic.load(_cookie, nullptr);
    // Set even when the load failed or has no binding, so ready() tries it once and not at every
    // lookup.
    _loaded = true;
}

magic_t Cookie::ready()
{
    if (_cookie == nullptr) return nullptr;
    if (!_loaded) initialize();
    return _cookie;
}

const char *Cookie::file(const char *path)
{
    magic_t cookie = ready();
    const LibMagic &magic = library();
    return cookie != nullptr && magic.file ? magic.file(cookie, path) : nullptr;
}

const char *Cookie::descriptor(int fd)
{
    magic_t cookie = ready();
    const LibMagic &magic = library();
    return cookie != nullptr && magic.descriptor ? magic.descriptor(cookie, fd) : nullptr;
}

const char *Cookie::buffer(const void *data, size_t size)
{
    magic_t cookie = ready();
    const LibMagic &magic = library();
    return cookie != nullptr && magic.buffer ? magic.buffer(cookie, data, size) : nullptr;
}

} // namespace Magic
} // namespace Kestrow
