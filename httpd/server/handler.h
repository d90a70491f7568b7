// The callbacks through which the HTTP library hands requests to an application, on the thread of
// the server's loop. Every callback has a default: GET, HEAD and both submits answer 501, an
// upgrade 404, and onHeader picks a body collector. A handler that answers later keeps the
// connection and calls one response writer of Connection exactly once per request.
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Network
{
class ProxyHeader;
} // namespace Network

namespace Httpd
{

class Collector;
class Connection;
class Endpoint;
class Header;
class Premature;
class Variables;

class Handler
{
public:
    // a connection was accepted
    virtual void onConnected(Premature *connection) { (void)connection; }

    // a trusted peer sent a PROXY header
    virtual void onProxied(Premature *connection, const Kestrow::Network::ProxyHeader &header)
    {
        (void)connection;
        (void)header;
    }

    // a GET or HEAD request; returns a receiver for input that arrives before the response is
    // finished, or null
    virtual Collector *onFetch(Connection *connection, const Header &header);
    virtual Collector *onHead(Connection *connection, const Header &header);

    // a complete form or raw body; returns a receiver, or null
    virtual Collector *onSubmit(Connection *connection, const Header &header, const Variables &variables);
    virtual Collector *onSubmit(Connection *connection, const Header &header, const char *data, size_t size);

    // the head of a request with a body; returns the body collector, or null to answer 404
    virtual Collector *onHeader(Connection *connection, const Header &header);

    // a WebSocket upgrade; returns the endpoint to hand it to, or null
    virtual Endpoint *onConnect(Connection *connection, const Header &header)
    {
        (void)connection;
        (void)header;
        return nullptr;
    }

    // a WebSocket upgrade request
    virtual void onUpgrade(Connection *connection, const Header &header);

    // a request could not be read (the message says why)
    virtual void onError(const Premature *connection, const char *message)
    {
        (void)connection;
        (void)message;
    }

protected:
    // never deleted through this interface
    ~Handler() = default;
};

} // namespace Httpd
} // namespace Kestrow
