#pragma once
// What a connection tells its owner: the bytes to write to the broker, and
// the events of the handshake and of the connection's life. The owner (a
// transport) derives from it; every callback but onData does nothing by
// default. Called on the thread that drives the connection. A callback may
// destroy the connection, except onData, which must only take the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace AMQP
{

class Connection;
class Table;

class ConnectionHandler
{
public:
    virtual ~ConnectionHandler() = default;

    // The broker's properties, and the client properties about to be sent,
    // which the handler may fill; defaults are added for the keys it leaves out.
    virtual void onProperties(Connection *connection, const Table &server, Table &client)
    {
        (void)connection, (void)server, (void)client;
    }

    // The broker proposes a heartbeat interval in seconds; the result is the
    // interval sent back (0: no heartbeats).
    virtual uint16_t onNegotiate(Connection *connection, uint16_t interval)
    {
        (void)connection, (void)interval;
        return 0;
    }

    // Bytes to write to the broker, in order; valid only during the call.
    virtual void onData(Connection *connection, const char *buffer, size_t size) = 0;

    // Bytes to write as with onData, but kept alive and unchanged by owner for as long as it is
    // held: a transport may queue them by reference instead of copying them. By default onData.
    virtual void onSharedData(Connection *connection, const char *buffer, size_t size,
                              const std::shared_ptr<const void> &owner)
    {
        (void)owner;
        onData(connection, buffer, size);
    }

    virtual void onHeartbeat(Connection *connection) { (void)connection; }

    // The connection failed; message says why. The owner ends the transport.
    virtual void onError(Connection *connection, const char *message) { (void)connection, (void)message; }

    // The login and the virtual host were accepted.
    virtual void onReady(Connection *connection) { (void)connection; }

    // The broker confirmed the close.
    virtual void onClosed(Connection *connection) { (void)connection; }

    // The broker blocks publishing on this connection, and lifts the block.
    virtual void onBlocked(Connection *connection, const char *reason) { (void)connection, (void)reason; }
    virtual void onUnblocked(Connection *connection) { (void)connection; }
};

} // namespace AMQP
