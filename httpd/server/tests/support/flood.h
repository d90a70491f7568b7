// Test helper: a peer that sends and never reads, and the heap of the process while it does, so
// that a test can tell whether the server queues output without bound.
#pragma once

#include "httpd/network/tests/heap.h"
#include "httpd/network/tests/loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

using Kestrow::Network::Testing::heapInUse;

struct Flood
{
    size_t growth = 0;    // the most the heap grew over the baseline meanwhile
    bool dropped = false; // the server ended the connection
    double seconds = 0;   // how long the flood went on
};

// sends the block over and over for seconds without reading a byte, while sampling the heap; stops
// early when the server drops the connection, or when the heap has grown by more than enough
inline Flood flood(Kestrow::Network::Testing::Client &client, const std::string &block, double seconds, size_t baseline,
                   size_t enough)
{
    Flood result;
    fcntl(client.fd(), F_SETFL, fcntl(client.fd(), F_GETFL) | O_NONBLOCK);
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    size_t offset = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        size_t heap = heapInUse();
        if (heap > baseline) result.growth = std::max(result.growth, heap - baseline);
        if (result.growth > enough) break;
        ssize_t sent = ::send(client.fd(), block.data() + offset, block.size() - offset, MSG_NOSIGNAL);
        if (sent > 0)
        {
            offset = (offset + static_cast<size_t>(sent)) % block.size();
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
        {
            result.dropped = true;
            break;
        }
        // the server's end of the connection shows as an error, or only as its FIN: while the
        // peer's last bytes wait for a window, no error may come for minutes
        pollfd p{client.fd(), POLLOUT | POLLRDHUP, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0)
        {
            result.dropped = true;
            break;
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
