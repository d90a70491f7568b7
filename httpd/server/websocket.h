// The server side of one WebSocket connection (RFC 6455), made from an upgraded HTTP connection:
// writes the 101 answer, reads masked frames, answers pings and close frames, reassembles
// fragmented messages and reports to its endpoint. It holds the connection's place in the
// server's count and deletes itself when its socket has ended. Used by the thread of the
// server's loop.
#pragma once

#include "base/event/watchable.h"
#include "httpd/network/buffer.h"
#include "httpd/network/tcphandler.h"
#include "httpd/network/tcpsocket.h"

#include <cstddef>
#include <cstdint>

namespace Kestrow
{
namespace Httpd
{

class Endpoint;
class Header;
class Server;

class WebSocket : public Kestrow::Network::TcpHandler, public Kestrow::Event::Watchable
{
public:
    enum State
    {
        Open = 0,
        Closing = 1, // this side sent a close frame
        Closed = 2,
    };

    // takes the socket over and answers the upgrade with the accept value (computed by the
    // caller, see WS::Confirmation); the head's bytes, still at the front of the socket's input,
    // are skipped; endpoint and server are not owned
    WebSocket(Server *server, Kestrow::Network::TcpSocket &&socket, const Header &head, const std::string &confirmation,
              Endpoint *endpoint);
    WebSocket(const WebSocket &) = delete;
    WebSocket &operator=(const WebSocket &) = delete;

    // sends one frame; returns the bytes given to the socket, 0 when not open
    size_t frame(uint8_t opcode, const char *data, size_t size, bool final = true);

    // sends a ping without payload when open
    void ping();

    // starts the closing handshake with the code (0: none); true when closing, false when closed
    bool close(uint16_t code);

    int state() const { return _state; }

private:
    // deletes itself
    ~WebSocket() override;

    void onData(Kestrow::Network::TcpSocket *socket, Kestrow::Network::Buffer *buffer) override;
    void onClosed(Kestrow::Network::TcpSocket *socket) override;
    void onLost(Kestrow::Network::TcpSocket *socket) override;

    // reads the complete frames at the front of the input
    void frames(Kestrow::Network::Buffer *buffer);

    // handles one complete frame whose payload is unmasked in place
    void received(uint8_t opcode, bool final, const char *payload, size_t size);

    // refuses the input: a close frame with the code, the socket closed, the endpoint told
    void refuse(Kestrow::Network::Buffer *buffer, uint16_t code);

    // sends a frame whatever the state
    size_t send(uint8_t opcode, const char *data, size_t size, bool final);

    Kestrow::Network::TcpSocket _socket;
    int _state = Open;
    Endpoint *_endpoint; // not owned
    Kestrow::Network::Buffer _message;
    Server *_server; // not owned; outlives the WebSocket
    size_t _skip;    // bytes of the request head still at the front of the input
};

} // namespace Httpd
} // namespace Kestrow
