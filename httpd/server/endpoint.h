// The callbacks of a WebSocket's owner; the application owns its endpoints.
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Httpd
{

// Lets a WebSocket report its events to an application object through virtual calls. A derived
// class must supply onClosed; the other callbacks do nothing unless overridden.
class Header;
class WebSocket;

class Endpoint
{
public:
    virtual void onConnected(WebSocket *socket, const Header &header)
    {
        (void)socket;
        (void)header;
    }
    virtual void onPong(WebSocket *socket) { (void)socket; }
    virtual void onPing(WebSocket *socket) { (void)socket; }
    virtual void onMessage(WebSocket *socket, const char *data, size_t size)
    {
        (void)socket;
        (void)data;
        (void)size;
    }
    virtual void onError(WebSocket *socket, const char *message, const char *data, size_t size)
    {
        (void)socket;
        (void)message;
        (void)data;
        (void)size;
    }
    virtual void onClosed(WebSocket *socket) = 0;

protected:
    // Protected and not virtual, so an endpoint cannot be deleted through an Endpoint pointer; its
    // owner destroys it as the derived type.
    ~Endpoint() = default;
};

} // namespace Httpd
} // namespace Kestrow
