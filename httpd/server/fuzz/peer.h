// For fuzz targets of the HTTP library: a server with the target's handler on a loop of its own,
// and a client that sends it bytes over loopback as a peer would and reads every answer. Used by
// the one thread that runs the fuzz target.
#pragma once

#include "base/dns/ipaddress.h"
#include "base/event/threadloop.h"
#include "httpd/server/server.h"

#include <arpa/inet.h>
#include <ev.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

namespace Kestrow
{
namespace Httpd
{
namespace Fuzz
{

class Peer
{
public:
    // a server for the handler (not owned) on 127.0.0.1, at a port of the system's choice
    explicit Peer(Handler *handler) : _server(&_loop, nullptr, handler, 0)
    {
        signal(SIGPIPE, SIG_IGN);
        ev_timer_init(
            &_guard, [](struct ev_loop *, ev_timer *, int) {}, 0.01, 0.);
        if (!_server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0)) abort();
        _port = _server.port(false);
    }

    // called when the peer has nothing to do, before the loop waits for the server: a handler
    // that answers late answers here; true when it did something
    std::function<bool()> idle;

    // one connection: the bytes go out in pieces of the given size (0: at once), each after the
    // server had its turn with the one before, then the sending side is shut. Runs the loop until
    // the server closed its end and no connection of it is left; returns the bytes answered
    size_t exchange(const char *data, size_t size, size_t piece)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) abort();
        fcntl(fd, F_SETFL, O_NONBLOCK);

        size_t step = piece == 0 ? size : piece;
        size_t sent = 0, limit = std::min(step, size), answered = 0;
        bool shut = false, ended = false;
        while (!ended || _server.count() > 0)
        {
            bool progress = false;
            if (sent < limit)
            {
                ssize_t written = send(fd, data + sent, limit - sent, MSG_NOSIGNAL);
                if (written > 0)
                {
                    sent += static_cast<size_t>(written);
                    progress = true;
                }
                // a server that reset the connection takes nothing more
                else if (written < 0 && errno != EAGAIN)
                    sent = limit = size;
            }
            if (sent == size && !shut)
            {
                shutdown(fd, SHUT_WR);
                shut = progress = true;
            }
            while (!ended)
            {
                ssize_t got = recv(fd, _block, sizeof _block, 0);
                if (got > 0)
                {
                    answered += static_cast<size_t>(got);
                    progress = true;
                    continue;
                }
                if (got == 0 || errno != EAGAIN) ended = progress = true;
                break;
            }
            if (!progress && idle) progress = idle();
            if (progress)
            {
                ev_run(_loop.loop(), EVRUN_NOWAIT);
            }
            else
            {
                // wait for the server's next event rather than spin, but not for its timers
                ev_timer_start(_loop.loop(), &_guard);
                ev_run(_loop.loop(), EVRUN_ONCE);
                ev_timer_stop(_loop.loop(), &_guard);
            }
            if (sent == limit && limit < size) limit = std::min(size, limit + step);
        }
        // no TIME_WAIT: thousands of connections a second would use up the local ports
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
        return answered;
    }

private:
    Kestrow::Event::ThreadLoop _loop;
    Server _server;
    unsigned short _port;
    ev_timer _guard;
    char _block[65536];
};

} // namespace Fuzz
} // namespace Httpd
} // namespace Kestrow
