#include "amqp/tcp/tcpresolver.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "amqp/tcp/addressinfo.h"
#include "amqp/tcp/openssl.h"
#include "amqp/tcp/sslhandshake.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpconnected.h"
#include "amqp/tcp/tcpparent.h"
#include "amqp/monitor.h"

namespace AMQP
{

namespace
{

const char *const NoTls = "Secure connection cannot be established: libssl.so cannot be loaded";

// Waits until a connect in progress has ended; 0 when the socket stands, else the error text.
bool waitConnected(int fd, int timeout, std::string &error)
{
    pollfd entry{fd, POLLOUT, 0};
    // poll takes an int of milliseconds: a larger time-out waits as long as poll can
    int milliseconds = timeout > INT_MAX / 1000 ? INT_MAX : timeout * 1000;
    int result;
    do {
        result = poll(&entry, 1, milliseconds);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
    {
        error = "connection timed out";
        return false;
    }
    if (result < 0)
    {
        error = strerror(errno);
        return false;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure != 0)
    {
        error = strerror(failure);
        return false;
    }
    // a reset or hang-up without a pending error is no connection either
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (entry.revents & POLLOUT) == 0)
    {
        error = "connection failed";
        return false;
    }
    return true;
}

} // namespace

TcpResolver::TcpResolver(TcpParent *parent, std::string hostname, uint16_t port, bool secure, int timeout,
                         const ConnectionOrder &order)
    : TcpExtState(parent), _hostname(std::move(hostname)), _secure(secure), _port(port),
      _timeout(timeout < 1 ? 1 : timeout), _order(order)
{
    // the handler hears of the pipe only once the worker runs: a thread that cannot start
    // throws out of here and leaves nothing behind that points to this state
    _thread = std::thread(&TcpResolver::run, this);
    try
    {
        _parent->onIdle(this, _pipe.in(), readable);
    }
    catch (...)
    {
        _thread.join();
        throw;
    }
    _watching = true;
}

TcpResolver::~TcpResolver()
{
    unwatch();
    if (_thread.joinable()) _thread.join();
    // the base releases the socket; a socket that stood but was never handed on is closed
    // here without reports, since the connection never saw it stand
    if (_connecting != -1) ::close(_connecting);
}

void TcpResolver::unwatch()
{
    if (!_watching) return;
    _watching = false;
    _parent->onIdle(this, _pipe.in(), 0);
}

int TcpResolver::connect(const std::vector<const addrinfo *> &addresses, int timeout, std::string &error)
{
    for (const addrinfo *address : addresses)
    {
        int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        bool stands;
        if (result == 0)
        {
            stands = true;
        }
        else if (errno == EINPROGRESS || errno == EINTR)
        {
            stands = waitConnected(fd, timeout, error);
        }
        else
        {
            // refused at once (no route, not permitted, ...): on to the next address
            error = strerror(errno);
            stands = false;
        }
        if (stands)
        {
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

void TcpResolver::run()
{
    if (_secure && !OpenSSL::valid())
    {
        // no TLS library is loaded into this process, so no secure connection can be made
        _error = NoTls;
    }
    else
    {
        try
        {
            AddressInfo addresses(_hostname.c_str(), _port, _order);
            std::vector<const addrinfo *> list;
            for (size_t i = 0; i < addresses.size(); ++i) list.push_back(addresses[i]);
            _connecting = connect(list, _timeout, _error);
        }
        catch (const std::exception &error)
        {
            _error = error.what();
        }
    }
    if (!_pipe.notify()) _error = strerror(errno);
}

TcpState *TcpResolver::secure(const Monitor &monitor)
{
    // the handshake takes the socket over only once it is set up; until then a failure leaves
    // it here, to be closed as a failed connect
    std::unique_ptr<SslHandshake> handshake(new SslHandshake(_parent, _socket, _hostname, std::move(_out)));
    _socket = -1;
    bool accepted = _parent->onSecuring(this, handshake->ssl());
    if (!monitor.valid())
    {
        handshake->abandon();
        return nullptr;
    }
    if (!accepted)
    {
        handshake->abandon();
        throw std::runtime_error("failed to initialize SSL structure in user space");
    }
    handshake->start();
    return handshake.release();
}

TcpState *TcpResolver::process(const Monitor &monitor, int fd, int events)
{
    if (fd != _pipe.in() || (events & readable) == 0 || !_thread.joinable()) return this;
    _thread.join();
    unwatch();
    _socket = _connecting;
    _connecting = -1;
    if (_socket == -1)
    {
        _parent->onError(this, _error.c_str(), false);
        return monitor.valid() ? new TcpClosed(_parent) : nullptr;
    }
    _parent->onConnected(this);
    if (!monitor.valid()) return nullptr;
    try
    {
        if (_secure) return secure(monitor);
        return new TcpConnected(this, std::move(_out));
    }
    catch (const std::exception &error)
    {
        // the socket goes with this state: a failed start counts as a failed connect
        if (_socket != -1) ::close(_socket);
        _socket = -1;
        _parent->onError(this, error.what(), false);
        return monitor.valid() ? new TcpClosed(_parent) : nullptr;
    }
}

} // namespace AMQP
