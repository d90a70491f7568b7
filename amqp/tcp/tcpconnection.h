#pragma once
// One AMQP connection over TCP: resolves and connects in a worker thread, then carries the
// connection's frames over the socket. It owns no event loop: it asks its TcpHandler which
// descriptors to watch and is driven through process(). Only the thread that drives it may use
// it; channels are opened on it with TcpChannel.
#include <memory>
#include <vector>
#include "amqp/address.h"
#include "amqp/connection.h"
#include "amqp/connectionhandler.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpparent.h"
#include "amqp/watchable.h"

namespace AMQP
{

class TcpState;

class TcpConnection : private ConnectionHandler, private Watchable, private TcpParent
{
public:
    // Starts resolving address in the background; failures to resolve or connect reach the
    // handler later. handler is not owned and must outlive the connection. Throws
    // std::runtime_error with the system's text when no pipe can be made or no worker thread
    // can start.
    TcpConnection(TcpHandler *handler, const Address &address);

    // Stops every watcher it asked for and tells the handler onDetached when it had not yet;
    // while resolving, waits for the worker thread.
    ~TcpConnection() override;

    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // The socket (-1 while none stands), the output not yet written, and whether the
    // transport has ended.
    int fileno() const;
    unsigned long queued() const;
    bool closed() const;

    // Handles the events on descriptor fd; the handler calls this when a watched one is ready.
    // What a callback throws passes on to the caller, over TLS as over a plain socket; the
    // connection is then fit only to be destroyed.
    void process(int fd, int events);

    // false: the orderly close, false when already requested. true: ends at once, failing
    // every channel with "connection prematurely closed by client"; returns true.
    bool close(bool immediate = false);

    // The AMQP side: a heartbeat frame, whether channels can still be opened, the handshake.
    bool heartbeat() { return _connection.heartbeat(); }
    bool usable() const { return _connection.usable(); }
    bool ready() const { return _connection.ready(); }
    bool closing() const { return _connection.closing(); }
    // The handshake is over: the connection is or was open, or has failed.
    bool pastHandshake() const { return _connection.ready() || _connection.closing() || _connection.closed(); }
    uint32_t maxFrame() const { return _connection.maxFrame(); }

private:
    friend class TcpChannel;

    // the connection's events
    void onProperties(Connection *connection, const Table &server, Table &client) override;
    uint16_t onNegotiate(Connection *connection, uint16_t interval) override;
    void onData(Connection *connection, const char *buffer, size_t size) override;
    void onSharedData(Connection *connection, const char *buffer, size_t size,
                      const std::shared_ptr<const void> &owner) override;
    void onHeartbeat(Connection *connection) override;
    void onError(Connection *connection, const char *message) override;
    void onReady(Connection *connection) override;
    void onClosed(Connection *connection) override;
    void onBlocked(Connection *connection, const char *reason) override;
    void onUnblocked(Connection *connection) override;

    // the socket states' events
    void onConnected(TcpState *state) override;
    bool onSecuring(TcpState *state, ssl_st *ssl) override;
    bool onSecured(TcpState *state, const ssl_st *ssl) override;
    uint64_t onReceived(TcpState *state, const Buffer &buffer) override;
    void onIdle(TcpState *state, int fd, int events) override;
    void onError(TcpState *state, const char *message, bool connected) override;
    void onLost(TcpState *state) override;
    uint64_t expected() override;

    // The handler, or null once it may no longer be called.
    TcpHandler *handler() const { return _detached ? nullptr : _handler; }

    // Reports onDetached, once.
    void detach();

    // Makes state current. The old one is destroyed, or kept until the process() running on
    // it has returned; false when the connection was destroyed meanwhile.
    bool replace(std::unique_ptr<TcpState> state);

    TcpHandler *_handler; // not owned; null during destruction
    bool _detached = false;
    int _processing = 0;                             // process() calls running
    std::vector<std::unique_ptr<TcpState>> _retired; // replaced while their process() ran
    std::vector<int> _watched;                       // descriptors the handler watches
    std::unique_ptr<TcpState> _state;
    Connection _connection;
};

} // namespace AMQP
