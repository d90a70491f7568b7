// Test helpers: a loop that is run until a condition holds, and blocking loopback clients.
#pragma once

#include "base/event/threadloop.h"

#include <arpa/inet.h>
#include <ev.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace Kestrow
{
namespace Network
{
namespace Testing
{

// runs the loop until done() holds or seconds have passed; returns done()
inline bool runUntil(Kestrow::Event::Loop &loop, const std::function<bool()> &done, double seconds = 10.)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end) return false;
        // a short timer keeps each iteration from blocking for longer than a few milliseconds
        ev_timer tick;
        ev_timer_init(
            &tick, [](struct ev_loop *, ev_timer *, int) {}, 0.005, 0.);
        ev_timer_start(loop.loop(), &tick);
        ev_run(loop.loop(), EVRUN_ONCE);
        ev_timer_stop(loop.loop(), &tick);
    }
    return true;
}

// runs the loop for a while
inline void runFor(Kestrow::Event::Loop &loop, double seconds)
{
    runUntil(
        loop, [] { return false; }, seconds);
}

// a blocking client socket connected to 127.0.0.1:port
class Client
{
public:
    explicit Client(unsigned short port, int receivebuffer = 0)
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receivebuffer > 0) setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receivebuffer, sizeof receivebuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client() { close(); }

    bool connected() const { return _connected; }
    int fd() const { return _fd; }

    bool send(const std::string &data)
    {
        return ::send(_fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    // what arrives within seconds, without waiting for more once nothing comes for a while
    std::string receive(double seconds = 0.2)
    {
        std::string out;
        char block[65536];
        while (readable(seconds))
        {
            ssize_t got = ::recv(_fd, block, sizeof block, 0);
            if (got <= 0)
            {
                _eof = true;
                break;
            }
            out.append(block, static_cast<size_t>(got));
        }
        return out;
    }

    // true once the server closed its end
    bool eof() const { return _eof; }

    bool readable(double seconds)
    {
        pollfd p{_fd, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(seconds * 1000)) > 0;
    }

    // an abortive close: the server sees a reset
    void reset()
    {
        linger l{1, 0};
        setsockopt(_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

    void close()
    {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
    bool _connected = false;
    bool _eof = false;
};

// the local port a socket descriptor is bound to
inline unsigned short localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    return ntohs(address.sin_port);
}

} // namespace Testing
} // namespace Network
} // namespace Kestrow
