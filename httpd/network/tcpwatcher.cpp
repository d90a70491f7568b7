/*
 * Breaks a gathered write or buffer into one call of the single-range form per iovec and adds up
 * the counts.
 */
#include "httpd/network/tcpwatcher.h"

namespace Kestrow
{
namespace Network
{

size_t TcpWatcher::write(const iovec *vectors, size_t count, bool buffer)
{
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
    {
        size_t written = write(static_cast<const char *>(vectors[i].iov_base), vectors[i].iov_len, buffer);
        total += written;
        // Going on after a short count would leave a gap in the byte stream.
        if (written < vectors[i].iov_len) break;
    }
    return total;
}

size_t TcpWatcher::buffer(const iovec *vectors, size_t count, size_t skip)
{
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
    {
        size_t length = vectors[i].iov_len;
        // With skip 5 and lengths 3 and 4, the first is passed over and the second gives its last
        // 2 bytes.
        if (skip >= length)
        {
            skip -= length;
            continue;
        }
        total += buffer(static_cast<const char *>(vectors[i].iov_base) + skip, length - skip);
        skip = 0;
    }
    return total;
}

} // namespace Network
} // namespace Kestrow
