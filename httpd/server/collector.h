// Gathers what a request brings after its head. A body collector is owned by its connection until
// it deletes itself in onCompleted or onAborted; a receiver (what a handler returns for a pending
// request) belongs to the handler. Used by the thread of the connection's loop.
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Httpd
{

class Connection;

class Collector
{
public:
    // a piece of the body, or input that arrived while a response was pending
    virtual void onData(Connection *connection, const char *data, size_t size) = 0;

    // the body is complete, or (for a receiver) the peer went away; returns the receiver for the
    // rest of the request
    virtual Collector *onCompleted(Connection *connection) = 0;

    // the connection ended before the body was complete
    virtual void onAborted(Connection *connection) = 0;

    virtual ~Collector() = default;
};

} // namespace Httpd
} // namespace Kestrow
