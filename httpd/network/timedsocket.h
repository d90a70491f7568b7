// Blocking reads from a non-blocking descriptor against one deadline on the monotonic clock. Used
// only while a PROXY header is read; the caller's thread waits in poll.
#pragma once

#include "httpd/network/socketflags.h"

#include <poll.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Kestrow
{
namespace Network
{

class TimedSocket
{
public:
    // the deadline lies seconds from now; O_NONBLOCK is switched on for the socket's lifetime and
    // restored afterwards; throws std::runtime_error "failed to retrieve time" or the strerror text
    TimedSocket(int fd, double seconds);
    virtual ~TimedSocket() = default;

    // reads exactly size bytes; returns size, fewer at end of stream, or -1 with errno set
    // (ETIMEDOUT once the deadline has passed)
    ssize_t read(void *destination, size_t size);

    // milliseconds of the monotonic clock, or -1 when it cannot be read
    static int64_t now();

private:
    int _fd;
    TempSocketFlags _flags;
    pollfd _poll;
    int64_t _deadline;
};

} // namespace Network
} // namespace Kestrow
