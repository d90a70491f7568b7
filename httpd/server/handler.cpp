/*
 * Supplies what a request gets when an application overrides nothing, and sorts request bodies
 * into collectors. Both fetch callbacks and both submits end in one 501 helper. A request with a
 * body first reaches onHeader, which checks the announced length and picks a form or raw collector
 * that is handed this handler. An upgrade goes through onConnect, whose result decides between
 * acceptance and 404.
 */
#include "httpd/server/handler.h"

#include "base/event/monitor.h"

#include "httpd/mime/contenttype.h"
#include "httpd/server/connection.h"
#include "httpd/server/datacollector.h"
#include "httpd/server/features.h"
#include "httpd/server/formcollector.h"
#include "httpd/server/header.h"

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// the largest body the library's collectors take
const size_t bodyLimit = 10 * 1024 * 1024;

Collector *notImplemented(Connection *connection, const Header &header)
{
    connection->close(Features(header), 501, "");
    return nullptr;
}
} // namespace

Collector *Handler::onFetch(Connection *connection, const Header &header)
{
    return notImplemented(connection, header);
}

Collector *Handler::onHead(Connection *connection, const Header &header)
{
    return notImplemented(connection, header);
}

Collector *Handler::onSubmit(Connection *connection, const Header &header, const Variables &)
{
    return notImplemented(connection, header);
}

Collector *Handler::onSubmit(Connection *connection, const Header &header, const char *, size_t)
{
    return notImplemented(connection, header);
}

Collector *Handler::onHeader(Connection *, const Header &header)
{
    const char *length = header.get("content-length");
    if (length != nullptr)
    {
        int value = header.contentLength();
        // contentLength() clamps to the int range, so 3000000000 arrives as 2147483647 and is
        // refused, while exactly 10485760 still passes. Without the line this test is skipped and
        // the limit passed to the collector remains.
        if (value < 0 || static_cast<size_t>(value) > bodyLimit) return nullptr;
    }
    const char *type = header.get("content-type");
    if (type == nullptr)
    {
        if (length != nullptr && header.contentLength() == 0) return new FormCollector(this, header, bodyLimit);
        return new DataCollector(this, header, bodyLimit);
    }
    try
    {
        Kestrow::Mime::ContentType parsed(type, std::strlen(type), true);
        if (parsed.type().equals("application/x-www-form-urlencoded"))
        {
            return new FormCollector(this, header, bodyLimit);
        }
    }
    catch (const std::runtime_error &)
    {
        // an unreadable type gets the raw body
    }
    return new DataCollector(this, header, bodyLimit);
}

void Handler::onUpgrade(Connection *connection, const Header &header)
{
    // onConnect runs application code that may delete the connection, so the monitor is set up
    // before the call and asked before the pointer is used again.
    Kestrow::Event::Monitor monitor(connection);
    Endpoint *endpoint = onConnect(connection, header);
    if (!monitor.valid()) return;
    if (endpoint != nullptr)
    {
        connection->accept(header, endpoint);
        return;
    }
    connection->close(Features(header), 404, "");
}

} // namespace Httpd
} // namespace Kestrow
