#include "httpd/server/connection.h"

#include "httpd/server/header.h"
#include "httpd/server/server.h"
#include "httpd/server/websocket.h"
#include "httpd/server/wsframes.h"

#include <stdexcept>
#include <utility>

namespace Kestrow
{
namespace Httpd
{

bool Connection::accept(const Header &head, Endpoint *endpoint)
{
    WebSocket *socket = nullptr;
    if (endpoint != nullptr && head.websocket() && _state == Pending)
    {
        try
        {
            // computed before the socket moves: without OpenSSL nothing is handed over, and the
            // connection gives its place back below
            WS::Confirmation confirmation(head);
            _timer.stop();
            socket = new WebSocket(_server, std::move(_socket), head, confirmation.text(), endpoint);
        }
        catch (const std::exception &)
        {
            socket = nullptr;
        }
    }
    // the WebSocket holds the place in the server's count from now on
    if (socket == nullptr) _server->decrement();
    delete this;
    return socket != nullptr;
}

} // namespace Httpd
} // namespace Kestrow
