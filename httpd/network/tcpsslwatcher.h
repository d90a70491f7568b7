// Serves a connected TcpSocket whose bytes run through TLS: drives the handshake, decrypts into
// the same input buffer and encrypts from the same output buffer, so that the socket's handler
// sees what it sees on a plain socket, plus onSecured once the handshake is done. A deadline
// guards every wait for bytes the TLS layer needs from the peer: the handshake, a record that
// arrived in part, and the shutdown; an idle connection between records is left to its owner.
// Over the output limit it still reads while the TLS layer waits for the peer's bytes to move the
// output. Used by the thread of the socket's loop.
#pragma once

#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "httpd/network/tcpactivewatcher.h"
#include "tls/connection.h"
#include "tls/sslcontext.h"
#include "tls/tlsarecords.h"

namespace Kestrow
{
namespace Network
{

class TcpSslWatcher : public TcpActiveWatcher, public Kestrow::Event::TimerHandler
{
public:
    enum Status
    {
        None = 0,
        Handshake = 1,
        Read = 2, // never set here: a read that waits leaves None
        Write = 3,
        Shutdown = 4
    };

    // TLS over the socket's descriptor with context: a client context checks the peer against
    // name, a server context answers without asking for a client certificate. timeout is the
    // most seconds the peer may take to deliver what the TLS layer waits for. Throws what the
    // TLS connection throws (Kestrow::OpenSSL::Connection).
    TcpSslWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, const Kestrow::OpenSSL::SslContext &context,
                  double timeout, const char *name);

    // a client authenticated by the DANE records of the service (name: the peer's host name,
    // base: the TLSA base domain)
    TcpSslWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, const Kestrow::OpenSSL::SslContext &context,
                  double timeout, const Kestrow::Dns::TlsaRecords &records, const char *name, const char *base);

    // sends no close notification
    ~TcpSslWatcher() override;

    // the TLS connection's SSL object, owned by this watcher
    Kestrow::OpenSSL::SSL *ssl() const { return _connection.ssl(); }

    bool detach() override;
    bool attach(Kestrow::Event::Loop *loop) override;
    bool close() override;
    bool tlsStartable() override { return false; }
    size_t write(const char *data, size_t size, bool buffer) override;
    size_t write(const iovec *vectors, size_t count, bool buffer) override;
    size_t buffer(const char *data, size_t size) override;
    size_t buffer(const iovec *vectors, size_t count, size_t skip) override;
    bool wait() override;
    bool flush() override;

    // hands pending input to the handler again, first reading what the TLS layer still holds
    void report() override;

    // the operation that waits for the socket, and the deadline set for the peer (0: none)
    int status() const { return _status; }
    double deadline() const { return _deadline; }

protected:
    void onActive(int fd, int events) override;
    void onReadable(int fd) override;
    void onWritable(int fd) override;
    void onExpired() override;

    // reading goes on over the output limit while the TLS layer waits for the peer's bytes (a
    // handshake, or a write inside a renegotiation): only they let the output move
    bool paused() const override { return _deadline == 0 && TcpActiveWatcher::paused(); }

private:
    void setup();
    double now() const;

    // after an OpenSSL result below 1: waits for the socket on behalf of status; false when the
    // connection cannot go on
    bool reschedule(int result, int status);

    void doHandshake();
    void doRead();
    void doWrite();
    void doShutdown();

    // writes queued output until it is gone (true) or a write must wait or failed (false, with
    // the OpenSSL result in result); sent counts the bytes written
    bool drain(int &result, size_t &sent);

    // queued output after a call outside the event callbacks: sent at once when nothing waits;
    // the count sent, or -1 when the connection failed (the queue is dropped then)
    ssize_t send();

    // a failure outside the event callbacks: reported at the next event
    void broken();

    Kestrow::OpenSSL::Connection _connection;
    size_t _retry = 0; // the length of an SSL_write that must be repeated with the same bytes
    int _status = Handshake;
    bool _wait = false;
    bool _broken = false;
    double _deadline = 0;
    double _limit;
    Kestrow::Event::TimerWatcher _timer;
};

// The process-wide client context for startTls without one: the system's trusted certificates,
// OpenSSL's default security level. Made on the first call and kept for the life of the process;
// null when it cannot be made (tried again at the next call). Any thread.
const Kestrow::OpenSSL::SslContext *sslContext();

} // namespace Network
} // namespace Kestrow
