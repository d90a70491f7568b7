#pragma once
// The public handle of one AMQP connection over any byte transport: bytes for
// the broker leave through the handler's onData, bytes from it are handed to
// parse. Owns its ConnectionImpl. Used on the thread that drives the transport.
#include <cstdint>
#include <string>
#include "amqp/connectionimpl.h"

namespace AMQP
{

class Buffer;
class ChannelImpl;
class ConnectionHandler;
class Login;

class Connection
{
public:
    // Writes the protocol header to handler at once. handler is not owned and
    // must outlive the connection.
    Connection(ConnectionHandler *handler, const Login &login, const std::string &vhost);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // Closes the connection; channels still held elsewhere can no longer send.
    virtual ~Connection() = default;

    // Handles the complete frames at the start of buffer; returns the bytes consumed.
    uint64_t parse(const Buffer &buffer) { return _implementation.parse(buffer); }
    // Bytes the next parse needs at least.
    uint64_t expected() const { return _implementation.expected(); }
    uint32_t maxFrame() const { return _implementation.maxFrame(); }

    // The transport failed: every channel fails with message; false when the
    // connection was closed already.
    bool fail(const char *message) { return _implementation.fail(message); }
    // The orderly close; false when already requested or closed.
    bool close() { return _implementation.close(); }
    bool heartbeat() { return _implementation.heartbeat(); }

    // Opening or open, and no close requested.
    bool usable() const { return _implementation.usable(); }
    // The broker accepted the login and virtual host (open-ok received).
    bool ready() const { return _implementation.ready(); }
    // connection.close sent, close-ok not yet received.
    bool closing() const { return _implementation.closing(); }
    bool closed() const { return _implementation.closed(); }

private:
    friend class ChannelImpl;

    ConnectionImpl _implementation;
};

} // namespace AMQP
