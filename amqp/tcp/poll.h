#pragma once
// Whether a descriptor could be read or written right now, without waiting. Any thread.
#include <poll.h>

namespace AMQP
{

class Poll
{
public:
    explicit Poll(int fd) : _fd(fd) {}
    virtual ~Poll() = default;

    bool readable() const { return ready(POLLIN); }
    bool writable() const { return ready(POLLOUT); }

private:
    bool ready(short events) const
    {
        pollfd entry{_fd, events, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

    int _fd;
};

} // namespace AMQP
