#pragma once
// What the user of a TcpConnection implements: the connection reports its events here and
// asks which descriptors to watch (monitor). Every call comes on the thread that drives the
// connection. A callback may destroy the connection, except onDetached from its destructor.
struct ssl_st;

namespace AMQP
{

class TcpConnection;
class Table;

// Event bits of monitor(): the same values as libev's EV_READ and EV_WRITE.
constexpr int readable = 0x1;
constexpr int writable = 0x2;

class TcpHandler
{
public:
    virtual ~TcpHandler() = default;

    // At the end of the connection's constructor.
    virtual void onAttached(TcpConnection *connection) { (void)connection; }

    // Once the TCP connection stands, before any TLS.
    virtual void onConnected(TcpConnection *connection) { (void)connection; }

    // Before and after a TLS handshake; false aborts it or rejects the peer.
    virtual bool onSecuring(TcpConnection *connection, ssl_st *ssl)
    {
        (void)connection;
        (void)ssl;
        return true;
    }
    virtual bool onSecured(TcpConnection *connection, const ssl_st *ssl)
    {
        (void)connection;
        (void)ssl;
        return true;
    }

    // The broker's properties and the client properties about to be sent, which may be filled.
    virtual void onProperties(TcpConnection *connection, const Table &server, Table &client)
    {
        (void)connection;
        (void)server;
        (void)client;
    }

    // The broker's heartbeat proposal in seconds; returns the interval to use. This handler
    // sends no heartbeats, so it turns them off (0).
    virtual unsigned short onNegotiate(TcpConnection *connection, unsigned short interval)
    {
        (void)connection;
        (void)interval;
        return 0;
    }

    // Login and virtual host accepted.
    virtual void onReady(TcpConnection *connection) { (void)connection; }

    // A heartbeat frame arrived.
    virtual void onHeartbeat(TcpConnection *connection) { (void)connection; }

    // The connection failed; the text says why.
    virtual void onError(TcpConnection *connection, const char *message)
    {
        (void)connection;
        (void)message;
    }

    // The close handshake completed.
    virtual void onClosed(TcpConnection *connection) { (void)connection; }

    // The broker blocked publishing (with its reason) and lifted the block.
    virtual void onBlocked(TcpConnection *connection, const char *reason)
    {
        (void)connection;
        (void)reason;
    }
    virtual void onUnblocked(TcpConnection *connection) { (void)connection; }

    // An established socket ended.
    virtual void onLost(TcpConnection *connection) { (void)connection; }

    // The last call: the connection will not use the handler again. Also called by the
    // connection's destructor when it had not come yet; it must not destroy the connection then.
    virtual void onDetached(TcpConnection *connection) { (void)connection; }

    // Watch descriptor fd for the event bits (readable, writable); 0 stops watching it.
    virtual void monitor(TcpConnection *connection, int fd, int events) = 0;
};

} // namespace AMQP
