#pragma once
// A state that holds a socket. Destroying it releases the socket: the handler stops watching
// it, it is closed, and the connection reports that the socket ended. Owner's thread only.
#include "amqp/tcp/tcpstate.h"

namespace AMQP
{

class TcpExtState : public TcpState
{
public:
    // Without a socket.
    explicit TcpExtState(TcpParent *parent) : TcpState(parent) {}

    // Takes the socket over from state, which then holds none.
    explicit TcpExtState(TcpExtState *state);

    ~TcpExtState() override;

    int fileno() const override { return _socket; }

protected:
    int _socket = -1;
};

} // namespace AMQP
