// A non-blocking TCP socket on an event loop that reports what happens to it to one TcpHandler.
// A watcher that matches its state (listening, connecting, connected) does the work; the socket
// owns it and replaces it when the state changes. Used by the thread of its loop; a handler may
// delete the socket inside any callback.
#pragma once

#include "base/dns/ip.h"
#include "base/event/loop.h"
#include "httpd/network/tcphandler.h"
#include "httpd/network/tcpwatcher.h"
#include "tls/tlsarecords.h"

#include <sys/uio.h>

#include <memory>
#include <stdexcept>
#include <string>

struct ssl_st;

namespace Kestrow
{
namespace OpenSSL
{
class SslContext;
using SSL = ssl_st;
} // namespace OpenSSL

namespace Network
{

class Buffer;
class TcpActiveWatcher;
class TcpConnectWatcher;
class TcpListenWatcher;
class TcpSslWatcher;

// a failed system call on a socket: the strerror text, and the errno value
class SocketError : public std::runtime_error
{
public:
    explicit SocketError(int code);
    int code() const { return _code; }

private:
    int _code;
};

class TcpSocket
{
public:
    enum State
    {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        Listening = 3
    };

    // an idle socket; nothing runs until a loop is given (here or with attach)
    explicit TcpSocket(TcpHandler *handler) : TcpSocket(static_cast<Kestrow::Event::Loop *>(nullptr), handler) {}
    TcpSocket(Kestrow::Event::Loop *loop, TcpHandler *handler) : _handler(handler), _loop(loop) {}

    // accepts one waiting connection from a listening socket; throws SocketError (a runtime
    // error with the strerror text) when accept4 fails
    TcpSocket(TcpSocket *listener, TcpHandler *handler) : TcpSocket(nullptr, listener, handler) {}
    TcpSocket(Kestrow::Event::Loop *loop, TcpSocket *listener, TcpHandler *handler);

    // takes over descriptor, state, handler, loop and watcher; the handler gets onMoved
    TcpSocket(TcpSocket &&that);

    // the same without onMoved; the target must have no descriptor
    TcpSocket &operator=(TcpSocket &&that);

    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // disconnect()
    virtual ~TcpSocket();

    // listens on address and port (address reuse on, port reuse as asked), from idle only; false
    // with the socket idle when any step fails
    bool listen(const DNS::Ip &address, unsigned short port, bool reuseport = false);
    bool listen();

    // accepts one waiting connection, from idle only; false when accept4 fails
    bool accept(const TcpSocket &listener);

    // starts an outgoing connection, from idle only; true while it is under way, with the outcome
    // reported as onConnected, onFailure or onTimeout
    bool connect(const DNS::Ip &address, unsigned short port, double timeout);
    bool connect(const DNS::Ip &local, unsigned short localport, const DNS::Ip &address, unsigned short port,
                 double timeout);
    bool connect(const DNS::Ip &local, const DNS::Ip &address, unsigned short port, double timeout);

    // orderly close (output drains first, then onClosed); false when idle
    bool close();

    // at once: the watcher is deleted, the descriptor closed, the socket idle; true
    bool disconnect();

    // stops or resumes being served by the loop
    bool detach();
    bool attach(Kestrow::Event::Loop *loop);
    bool resume();

    // writes what the socket takes now and, with buffer set, queues the rest; returns the bytes
    // taken (0 without a connection)
    size_t write(const char *data, size_t size, bool buffer = true);
    size_t write(const iovec *vectors, int count, bool buffer = true);

    // queues bytes for sending once the socket is writable; returns the count queued
    size_t buffer(const char *data, size_t size);

    // the bytes queued for sending
    size_t queued() const { return _watcher ? _watcher->queued() : 0; }

    // more output waits than the socket lets in input for (TcpWatcher::outputLimit): a handler
    // should leave the input it holds until the output drains, when the socket reports it again
    bool congested() const { return queued() > TcpWatcher::outputLimit; }

    // asks for one onWritable once the output has drained
    bool wait();

    // hands pending input to the handler again
    void report();

    // the pending socket error, or errno when the query fails
    int error() const;

    // connected, or connecting with the connection already up
    bool connected() const;

    // TCP_NODELAY
    bool nodelay() const;
    void setNodelay(bool on);

    // SO_REUSEADDR and SO_REUSEPORT; false when either call fails
    bool reusable(bool address, bool port);

    // blocking mode; switching it on writes all queued output; throws SocketError when the
    // descriptor's flags cannot be read
    void blocking(bool on);

    // TLS may start with the context: connected, not closing, no output waiting, and the context
    // holds an OpenSSL context
    bool startTlsChecks(const Kestrow::OpenSSL::SslContext &context) const;

    // starts TLS with the context, a time limit for each wait for the peer's bytes (seconds) and
    // the peer's name (a client needs one: it is checked against the certificate); false when TLS
    // cannot start, with the socket as it was. Input not yet consumed is dropped
    bool startTls(const Kestrow::OpenSSL::SslContext &context, double timeout, const char *name);

    // the same for a client authenticated by the DANE records of the service
    bool startTls(const Kestrow::OpenSSL::SslContext &context, double timeout, const Kestrow::Dns::TlsaRecords &records,
                  const char *name, const char *base);

    // a client with the process-wide client context (sslContext())
    bool startTls(double timeout, const char *name);

    // TLS may start now: connected, not closing, no output waiting, and the process-wide client
    // context can be made
    bool tlsStartable() const;

    // the TLS connection's SSL object while TLS runs, else null
    Kestrow::OpenSSL::SSL *ssl() const;

    int fd() const { return _fd; }
    int state() const { return _state; }
    Kestrow::Event::Loop *loop() const { return _loop; }
    TcpHandler *handler() const { return _handler; }

    // hands the socket's reports to another handler (not owned), as when an upgraded connection
    // gives its socket to a WebSocket
    void handler(TcpHandler *handler) { _handler = handler; }

    // reports of the watchers; each passes this socket to the handler and is the watcher's last act
    void reportSuccess(TcpConnectWatcher *watcher);
    void reportFailure(TcpConnectWatcher *watcher);
    void reportTimeout(TcpConnectWatcher *watcher);
    void reportClosed(TcpWatcher *watcher);
    void reportLost(TcpActiveWatcher *watcher);
    void reportConnect(TcpListenWatcher *watcher);
    void reportSecured(TcpSslWatcher *watcher);
    void reportData(TcpActiveWatcher *watcher, Buffer *buffer);
    void reportWritable(TcpActiveWatcher *watcher);

private:
    // a non-blocking socket of the version with SO_KEEPALIVE; false when version is 0 or a
    // descriptor exists
    bool createSocket(int version);
    bool bind(const DNS::Ip &address, unsigned short port);
    bool createConnection(const DNS::Ip &address, unsigned short port, double timeout);
    bool connectFrom(const DNS::Ip *local, unsigned short localport, const DNS::Ip &address, unsigned short port,
                     double timeout);

    int _fd = -1;
    int _state = Idle;
    TcpHandler *_handler; // not owned
    Kestrow::Event::Loop *_loop;
    std::unique_ptr<TcpWatcher> _watcher;
};

} // namespace Network
} // namespace Kestrow
