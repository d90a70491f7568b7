// One libmagic handle with its flags, which finds the type of a file, a descriptor or some bytes.
// Without libmagic it has no handle and finds nothing. The texts it returns belong to the cookie
// and last until its next call: one thread at a time, and callers that share a cookie copy the
// text before they let go of it.
#pragma once

#include "httpd/magic/libmagic.h"

#include <cstddef>

namespace Kestrow
{
namespace Magic
{

// libmagic's MAGIC_MIME: the type and the encoding, as "text/plain; charset=us-ascii"
const int mime = 0x410;

class Cookie
{
public:
    explicit Cookie(int flags);
    Cookie(const Cookie &) = delete;
    Cookie &operator=(const Cookie &) = delete;
    virtual ~Cookie();

    // loads the default database
    void initialize();

    // the description, or null (no libmagic, or libmagic could not tell)
    const char *file(const char *path);
    const char *descriptor(int fd);
    const char *buffer(const void *data, size_t size);

private:
    // the handle, with its database loaded on first use; null without libmagic
    magic_t ready();

    magic_t _cookie = nullptr;
    bool _loaded = false;
};

} // namespace Magic
} // namespace Kestrow
