/*
 * Owns one descriptor and its state, and leaves the traffic to the watcher that fits that state:
 * listening, connecting, plain or TLS. An outgoing connection passes through connectFrom,
 * createSocket, bind and createConnection; later the loop wakes the watcher, which calls one of
 * the report methods, and these update state and watcher before they tell the handler. Reports
 * that end a connection close the socket first, so the handler finds it idle. As that destroys the
 * reporting watcher, a watcher must return right after its report.
 */
#include "httpd/network/tcpsocket.h"

#include "httpd/network/tcpactivewatcher.h"
#include "httpd/network/tcpconnectwatcher.h"
#include "httpd/network/tcplistenwatcher.h"
#include "httpd/network/tcpsslwatcher.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kestrow
{
namespace Network
{

namespace
{
// fresh attempts of a connect whose local address was taken meanwhile
const int connectAttempts = 8;

// the wildcard address to bind to; the objects are static, so the reference stays valid
const DNS::Ip &any(int version)
{
    static const DNS::Ip four(in_addr{});
    static const DNS::Ip six(in6_addr{});
    return version == 6 ? six : four;
}

socklen_t address(const DNS::Ip &ip, unsigned short port, sockaddr_storage &storage)
{
    // clears the fields that are not set below, such as the IPv6 flow label and scope
    std::memset(&storage, 0, sizeof storage);
    if (ip.version() == 6)
    {
        auto *six = reinterpret_cast<sockaddr_in6 *>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        std::memcpy(&six->sin6_addr, ip.bytes(), 16);
        return sizeof(sockaddr_in6);
    }
    auto *four = reinterpret_cast<sockaddr_in *>(&storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    std::memcpy(&four->sin_addr, ip.bytes(), 4);
    return sizeof(sockaddr_in);
}
} // namespace

SocketError::SocketError(int code) : std::runtime_error(std::strerror(code)), _code(code) {}

TcpSocket::TcpSocket(Kestrow::Event::Loop *loop, TcpSocket *listener, TcpHandler *handler)
    : _handler(handler), _loop(loop)
{
    // accept4 sets both flags together with the accept, so a fork and exec in another thread
    // cannot inherit the descriptor
    _fd = accept4(listener->_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // no descriptor exists at this point, so throwing without running the destructor leaks nothing
    if (_fd < 0) throw SocketError(errno);
    _state = Connected;
    _watcher.reset(new TcpActiveWatcher(_loop, this));
}

TcpSocket::TcpSocket(TcpSocket &&that)
    : _fd(that._fd), _state(that._state), _handler(that._handler), _loop(that._loop), _watcher(std::move(that._watcher))
{
    // the source gives up the descriptor, or its destructor would close the one now held here
    that._fd = -1;
    that._state = Idle;
    // the watcher must point to the new object before the handler hears of the move and perhaps
    // uses it
    if (_watcher) _watcher->moved(this);
    if (_handler != nullptr) _handler->onMoved(&that, this);
}

TcpSocket &TcpSocket::operator=(TcpSocket &&that)
{
    // without this check a move to itself would close its own connection in disconnect()
    if (this == &that) return *this;
    disconnect();
    _fd = that._fd;
    _state = that._state;
    _handler = that._handler;
    _loop = that._loop;
    _watcher = std::move(that._watcher);
    that._fd = -1;
    that._state = Idle;
    if (_watcher) _watcher->moved(this);
    return *this;
}

TcpSocket::~TcpSocket()
{
    disconnect();
}

bool TcpSocket::createSocket(int version)
{
    // refuses an address without a version, and a socket that still holds a descriptor, which
    // would otherwise be overwritten and leak
    if (version == 0 || _fd >= 0) return false;
    _fd = socket(version == 6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0) return false;
    int on = 1;
    setsockopt(_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return true;
}

bool TcpSocket::bind(const DNS::Ip &ip, unsigned short port)
{
    sockaddr_storage storage;
    socklen_t size = address(ip, port, storage);
    return ::bind(_fd, reinterpret_cast<sockaddr *>(&storage), size) == 0;
}

bool TcpSocket::listen(const DNS::Ip &ip, unsigned short port, bool reuseport)
{
    if (_state != Idle) return false;
    bool made = ip.version() == 0 ? createSocket(4) || createSocket(6) : createSocket(ip.version());
    if (!made) return false;
    // set before bind, because bind is where the kernel looks at these options
    reusable(true, reuseport);
    _state = Listening;
    if (!bind(ip, port) || ::listen(_fd, 5) != 0)
    {
        // closes the descriptor and returns to Idle, so that listen() can be tried again with
        // another address
        disconnect();
        return false;
    }
    _watcher.reset(new TcpListenWatcher(_loop, this));
    return true;
}

bool TcpSocket::listen()
{
    // port 0 lets the kernel pick a free port on all IPv4 interfaces
    return listen(any(4), 0, false);
}

bool TcpSocket::accept(const TcpSocket &listener)
{
    if (_state != Idle) return false;
    _fd = accept4(listener._fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (_fd < 0) return false;
    _state = Connected;
    _watcher.reset(new TcpActiveWatcher(_loop, this));
    return true;
}

bool TcpSocket::createConnection(const DNS::Ip &ip, unsigned short port, double timeout)
{
    sockaddr_storage storage;
    socklen_t size = address(ip, port, storage);
    _state = Connecting;
    int result = ::connect(_fd, reinterpret_cast<sockaddr *>(&storage), size);
    // a non-blocking connect normally answers EINPROGRESS, which means that the outcome comes
    // later through the watcher
    if (result != 0 && errno != EINPROGRESS) return false;
    // a connection made at once gets a time-out of 0 and is still reported by the loop, so
    // onConnected does not run inside connect()
    _watcher.reset(new TcpConnectWatcher(_loop, this, result == 0 ? 0. : timeout));
    return true;
}

bool TcpSocket::connectFrom(const DNS::Ip *local, unsigned short localport, const DNS::Ip &ip, unsigned short port,
                            double timeout)
{
    if (_state != Idle) return false;
    // a socket has one address family, so an IPv4 local address cannot reach an IPv6 destination
    if (local != nullptr && local->version() != ip.version()) return false;
    for (int attempt = 0; attempt < connectAttempts; ++attempt)
    {
        // each attempt needs a new socket; this succeeds again because disconnect() below has
        // reset the descriptor
        if (!createSocket(ip.version())) return false;
        reusable(true, false);
        if (!bind(local ? *local : any(ip.version()), localport))
        {
            disconnect();
            return false;
        }
        if (createConnection(ip, port, timeout)) return true;
        // saved before disconnect(), since closing the descriptor can change errno
        int error = errno;
        disconnect();
        bool retry = error == EADDRINUSE || error == EADDRNOTAVAIL;
        if (!retry || (local != nullptr && localport == 0)) return false;
    }
    return false;
}

bool TcpSocket::connect(const DNS::Ip &ip, unsigned short port, double timeout)
{
    return connectFrom(nullptr, 0, ip, port, timeout);
}

bool TcpSocket::connect(const DNS::Ip &local, unsigned short localport, const DNS::Ip &ip, unsigned short port,
                        double timeout)
{
    return connectFrom(&local, localport, ip, port, timeout);
}

bool TcpSocket::connect(const DNS::Ip &local, const DNS::Ip &ip, unsigned short port, double timeout)
{
    return connectFrom(&local, 0, ip, port, timeout);
}

bool TcpSocket::close()
{
    if (_state == Idle) return false;
    // a listening socket has no output to drain and closes here, without a callback; the other
    // states leave it to their watcher, which reports the end later
    if (_state == Listening) return disconnect();
    return _watcher ? _watcher->close() : false;
}

bool TcpSocket::disconnect()
{
    // the watcher goes first, while the descriptor is still open: once closed, the number can be
    // given to another file, which the loop must not watch by mistake
    _watcher.reset();
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    _state = Idle;
    return true;
}

bool TcpSocket::detach()
{
    return _watcher ? _watcher->detach() : false;
}

bool TcpSocket::attach(Kestrow::Event::Loop *loop)
{
    // kept even without a watcher, because watchers made later start on this loop
    _loop = loop;
    if (_watcher) _watcher->attach(loop);
    return true;
}

bool TcpSocket::resume()
{
    // undoes detach() on the loop the socket already has
    if (_watcher) _watcher->attach(_loop);
    return true;
}

size_t TcpSocket::write(const char *data, size_t size, bool buffer)
{
    // what this does depends on the state: a connect watcher stores the bytes, an active one sends
    // them, and an idle socket has no watcher and takes none
    return _watcher ? _watcher->write(data, size, buffer) : 0;
}

size_t TcpSocket::write(const iovec *vectors, int count, bool buffer)
{
    if (count <= 0) return 0;
    return _watcher ? _watcher->write(vectors, static_cast<size_t>(count), buffer) : 0;
}

size_t TcpSocket::buffer(const char *data, size_t size)
{
    return _watcher ? _watcher->buffer(data, size) : 0;
}

bool TcpSocket::wait()
{
    return _watcher ? _watcher->wait() : false;
}

void TcpSocket::report()
{
    if (_watcher) _watcher->report();
}

int TcpSocket::error() const
{
    int error = 0;
    socklen_t size = sizeof error;
    // reading SO_ERROR also clears it, so a second call no longer sees the same failure
    if (getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

bool TcpSocket::connected() const
{
    if (_state == Connected) return true;
    // an attempt still in progress has no pending error either, so a zero is not enough;
    // getpeername succeeds only once there is a peer
    if (_state != Connecting || error() != 0) return false;
    sockaddr_storage storage;
    socklen_t size = sizeof storage;
    return getpeername(_fd, reinterpret_cast<sockaddr *>(&storage), &size) == 0;
}

bool TcpSocket::nodelay() const
{
    if (_fd < 0) return false;
    int on = 0;
    socklen_t size = sizeof on;
    if (getsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) return false;
    return on != 0;
}

void TcpSocket::setNodelay(bool on)
{
    if (_fd < 0) return;
    int value = on ? 1 : 0;
    setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

bool TcpSocket::reusable(bool address, bool port)
{
    int a = address ? 1 : 0, p = port ? 1 : 0;
    // both options are tried even when the first fails, hence two variables rather than one &&
    // expression
    bool first = setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &a, sizeof a) == 0;
    bool second = setsockopt(_fd, SOL_SOCKET, SO_REUSEPORT, &p, sizeof p) == 0;
    return first && second;
}

void TcpSocket::blocking(bool on)
{
    int flags = fcntl(_fd, F_GETFL);
    if (flags < 0) throw SocketError(errno);
    if (!on)
    {
        if (!(flags & O_NONBLOCK)) fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
        return;
    }
    if (flags & O_NONBLOCK) fcntl(_fd, F_SETFL, flags & ~O_NONBLOCK);
    // comes after the flag change: on a blocking descriptor the active watcher's flush waits for
    // room in the kernel, where it would otherwise stop with output left
    if (_watcher) _watcher->flush();
}

bool TcpSocket::startTlsChecks(const Kestrow::OpenSSL::SslContext &context) const
{
    // the active watcher agrees only when it is not closing and its output is empty, as the queue
    // is not passed on to the TLS watcher
    return _state == Connected && _watcher && _watcher->tlsStartable() && context.context() != nullptr;
}

bool TcpSocket::startTls(const Kestrow::OpenSSL::SslContext &context, double timeout, const char *name)
{
    if (!startTlsChecks(context)) return false;
    std::unique_ptr<TcpWatcher> secure;
    try
    {
        // built beside the current watcher, so that when the constructor throws, the plain
        // connection goes on as before
        secure.reset(new TcpSslWatcher(_loop, this, context, timeout, name));
    }
    catch (const std::exception &)
    {
        return false;
    }
    _watcher = std::move(secure);
    return true;
}

bool TcpSocket::startTls(const Kestrow::OpenSSL::SslContext &context, double timeout,
                         const Kestrow::Dns::TlsaRecords &records, const char *name, const char *base)
{
    if (!startTlsChecks(context)) return false;
    std::unique_ptr<TcpWatcher> secure;
    try
    {
        // as above, with the TLSA records and the base name passed on to the watcher
        secure.reset(new TcpSslWatcher(_loop, this, context, timeout, records, name, base));
    }
    catch (const std::exception &)
    {
        return false;
    }
    _watcher = std::move(secure);
    return true;
}

bool TcpSocket::startTls(double timeout, const char *name)
{
    const Kestrow::OpenSSL::SslContext *context = sslContext();
    // false without a context of its own, before anything has changed
    return context != nullptr && startTls(*context, timeout, name);
}

bool TcpSocket::tlsStartable() const
{
    return _state == Connected && _watcher && _watcher->tlsStartable() && sslContext() != nullptr;
}

Kestrow::OpenSSL::SSL *TcpSocket::ssl() const
{
    // the cast gives null both for a watcher without TLS and for no watcher at all
    auto *secure = dynamic_cast<TcpSslWatcher *>(_watcher.get());
    return secure != nullptr ? secure->ssl() : nullptr;
}

void TcpSocket::reportSuccess(TcpConnectWatcher *watcher)
{
    _state = Connected;
    // the old watcher has to outlive the constructor below, which takes its queued output; it is
    // also the caller of this method, and returns without using its members again
    std::unique_ptr<TcpWatcher> old = std::move(_watcher);
    _watcher.reset(new TcpActiveWatcher(_loop, this, watcher));
    old.reset();
    if (_handler != nullptr) _handler->onConnected(this);
}

void TcpSocket::reportFailure(TcpConnectWatcher *)
{
    // after this the socket is Idle, so the handler may start a new connection from within the
    // callback, or delete the socket
    disconnect();
    if (_handler != nullptr) _handler->onFailure(this);
}

void TcpSocket::reportTimeout(TcpConnectWatcher *)
{
    disconnect();
    if (_handler != nullptr) _handler->onTimeout(this);
}

void TcpSocket::reportClosed(TcpWatcher *)
{
    // ends the state and the watcher with both its buffers, so input the handler left unread is
    // gone by the time of the callback
    disconnect();
    if (_handler != nullptr) _handler->onClosed(this);
}

void TcpSocket::reportLost(TcpActiveWatcher *)
{
    disconnect();
    // the last use of this object, as the handler may delete it; the same holds for the other
    // reports
    if (_handler != nullptr) _handler->onLost(this);
}

void TcpSocket::reportConnect(TcpListenWatcher *)
{
    if (_handler != nullptr) _handler->onConnect(this);
}

void TcpSocket::reportSecured(TcpSslWatcher *)
{
    if (_handler != nullptr) _handler->onSecured(this);
}

void TcpSocket::reportData(TcpActiveWatcher *, Buffer *buffer)
{
    // the buffer belongs to the watcher: a handler that calls disconnect() or startTls()
    // successfully destroys it and must not use the pointer afterwards
    if (_handler != nullptr) _handler->onData(this, buffer);
}

void TcpSocket::reportWritable(TcpActiveWatcher *)
{
    if (_handler != nullptr) _handler->onWritable(this);
}

} // namespace Network
} // namespace Kestrow
