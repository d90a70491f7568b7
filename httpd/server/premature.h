// The part of an HTTP connection that exists before any request was read: the accepted socket,
// its two ends and the connection's state. Handler callbacks that come that early get it. Used by
// the thread of the server's loop. A Watchable, so that code that calls out can tell whether the
// connection was deleted meanwhile.
#pragma once

#include "base/event/watchable.h"
#include "httpd/network/peeraddress.h"
#include "httpd/network/socketaddress.h"
#include "httpd/network/tcphandler.h"
#include "httpd/network/tcpsocket.h"

#include <cstdint>

namespace Kestrow
{
namespace Httpd
{

class Premature : public Kestrow::Network::TcpHandler, public Kestrow::Event::Watchable
{
public:
    enum State : uint32_t
    {
        Handshake = 0,    // TLS handshake running
        Idle = 1,         // waiting for a request head
        ChunkSize = 2,    // chunked body: a chunk-size line is expected
        ChunkData = 3,    // chunked body: chunk data
        Body = 4,         // body of known length
        Closed = 5,       // output drains, then the socket shuts down
        Pending = 6,      // request complete, response pending with the handler
        Unexpected = 7,   // as Pending, and more input arrived
        Disconnected = 8, // as Pending, and the peer is gone
    };

    // accepts one connection from the listener on the loop; throws Network::SocketError (a runtime
    // error with the strerror text) when accepting or reading the socket's ends fails
    Premature(Kestrow::Event::Loop *loop, Kestrow::Network::TcpSocket *listener);
    Premature(const Premature &) = delete;
    Premature &operator=(const Premature &) = delete;
    virtual ~Premature() = default;

    // ends the connection once its output is sent: true when it is closing (or was deleted, for a
    // connection whose peer is gone), false when the socket refused
    bool close();

    const Kestrow::Network::SocketAddress &local() const { return _local; }
    const Kestrow::Network::PeerAddress &peer() const { return _peer; }
    uint32_t state() const { return _state; }

protected:
    Kestrow::Network::TcpSocket _socket;
    Kestrow::Network::SocketAddress _local;
    Kestrow::Network::PeerAddress _peer;
    uint32_t _state = Idle;
};

} // namespace Httpd
} // namespace Kestrow
