/*
 * Gathers the pieces of a request body in one string and passes the whole to the handler together
 * with the stored head. onData appends while the cap holds; onCompleted and onAborted each delete
 * the object, so no call may follow either.
 */
#include "httpd/server/datacollector.h"

#include "httpd/server/connection.h"
#include "httpd/server/handler.h"

#include <algorithm>

namespace Kestrow
{
namespace Httpd
{

DataCollector::DataCollector(Handler *handler, const Header &header, size_t maximum)
    : _handler(handler), _header(header), _maximum(maximum)
{
    // a huge announced length reserves no more than the cap
    int length = header.contentLength();
    if (header.get("content-length") != nullptr && length >= 0)
    {
        _data.reserve(std::min(static_cast<size_t>(length), maximum));
    }
}

void DataCollector::onData(Connection *connection, const char *data, size_t size)
{
    if (_data.size() + size <= _maximum)
    {
        _data.append(data, size);
        return;
    }
    connection->close(1, 0, 507, "");
}

Collector *DataCollector::onCompleted(Connection *connection)
{
    // The handler gets a pointer into _data, which is gone after the delete below.
    Collector *receiver = _handler->onSubmit(connection, _header, _data.data(), _data.size());
    delete this;
    return receiver;
}

void DataCollector::onAborted(Connection *)
{
    delete this;
}

} // namespace Httpd
} // namespace Kestrow
