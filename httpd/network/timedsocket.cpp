/*
 * Collects bytes until the requested size is reached, the stream ends or the deadline passes. The
 * constructor fixes the deadline, so all reads of one object share it and a peer that trickles its
 * bytes gains no time. Each round takes the clock anew, polls for the time left and reads what has
 * come.
 */
#include "httpd/network/timedsocket.h"

#include "httpd/network/tcpsocket.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace Kestrow
{
namespace Network
{

int64_t TimedSocket::now()
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return -1;
    // 12 s and 345678901 ns give 12345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimedSocket::TimedSocket(int fd, double seconds) : _fd(fd), _flags(fd)
{
    if (_flags.flags() < 0) throw SocketError(errno);
    int64_t start = now();
    if (start < 0) throw std::runtime_error("failed to retrieve time");
    _deadline = start + static_cast<int64_t>(seconds * 1000.);
    if (!_flags.set(O_NONBLOCK, true)) throw SocketError(errno);
    _poll.fd = fd;
    _poll.events = POLLIN;
    _poll.revents = 0;
}

ssize_t TimedSocket::read(void *destination, size_t size)
{
    size_t count = 0;
    while (count < size)
    {
        int64_t time = now();
        if (time < 0) return -1;
        if (time >= _deadline)
        {
            errno = ETIMEDOUT;
            return -1;
        }
        // The check above leaves at least 1 ms here; a negative timeout would make poll wait
        // without limit.
        int result = poll(&_poll, 1, static_cast<int>(_deadline - time));
        if (result < 0)
        {
            // a signal: wait again for the time that remains
            if (errno == EINTR) continue;
            return -1;
        }
        if (result == 0)
        {
            errno = ETIMEDOUT;
            return -1;
        }
        ssize_t got = ::read(_fd, static_cast<char *>(destination) + count, size - count);
        if (got == 0) return static_cast<ssize_t>(count);
        if (got < 0)
        {
            // Readiness can prove false, so EAGAIN leads back to poll.
            if (errno == EAGAIN || errno == EINTR) continue;
            return -1;
        }
        count += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(count);
}

} // namespace Network
} // namespace Kestrow
