/*
 * Moves a socket between states by leaving -1 behind, so a state destroyed without one neither
 * closes nor reports anything.
 */
#include "amqp/tcp/tcpextstate.h"
#include <unistd.h>
#include "amqp/tcp/tcpparent.h"

namespace AMQP
{

TcpExtState::TcpExtState(TcpExtState *state) : TcpState(state->_parent), _socket(state->_socket)
{
    state->_socket = -1;
}

TcpExtState::~TcpExtState()
{
    if (_socket == -1) return;
    _parent->onIdle(this, _socket, 0);
    ::close(_socket);
    _socket = -1;
    _parent->onLost(this);
}

} // namespace AMQP
