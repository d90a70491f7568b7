#include "httpd/server/premature.h"

namespace Kestrow
{
namespace Httpd
{

Premature::Premature(Kestrow::Event::Loop *loop, Kestrow::Network::TcpSocket *listener)
    : _socket(loop, listener, this), _local(&_socket), _peer(&_socket)
{}

bool Premature::close()
{
    if (_state == Closed) return true;
    if (_state == Disconnected)
    {
        // the peer is gone and this was the response it waited for
        delete this;
        return true;
    }
    if (!_socket.close()) return false;
    _state = Closed;
    return true;
}

} // namespace Httpd
} // namespace Kestrow
