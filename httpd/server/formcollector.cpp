/*
 * Parses a url-encoded body while it arrives. onData parses the pairs up to the last '&' and holds
 * the rest in _pending until a later piece or onCompleted finishes it. onCompleted and onAborted
 * both delete the object.
 */
#include "httpd/server/formcollector.h"

#include "httpd/server/connection.h"
#include "httpd/server/handler.h"

#include <cstring>

namespace Kestrow
{
namespace Httpd
{

FormCollector::FormCollector(Handler *handler, const Header &header, size_t maximum)
    : _handler(handler), _header(header), _maximum(maximum)
{}

void FormCollector::onData(Connection *connection, const char *data, size_t size)
{
    // the form as a whole is capped, pending bytes and variables together
    _received += size;
    // The count never falls, so once a piece is refused no later one is parsed.
    if (size > _maximum || _received > _maximum) ++_refused;
    if (_refused != 0)
    {
        connection->close(1, 0, 507, "");
        return;
    }
    if (!_pending.empty())
    {
        const char *amp = static_cast<const char *>(std::memchr(data, '&', size));
        if (amp == nullptr)
        {
            _pending.append(data, size);
            return;
        }
        // With "b" pending, the piece "=2&c=3" completes "b=2", which is parsed; "c=3" has no '&'
        // and becomes the new pending text.
        _pending.append(data, static_cast<size_t>(amp - data));
        _variables.parse(_pending.data(), _pending.size());
        _pending.clear();
        size -= static_cast<size_t>(amp + 1 - data);
        data = amp + 1;
    }
    const char *last = static_cast<const char *>(memrchr(data, '&', size));
    if (last == nullptr)
    {
        _pending.assign(data, size);
        return;
    }
    _variables.parse(data, static_cast<size_t>(last - data));
    _pending.assign(last + 1, size - static_cast<size_t>(last + 1 - data));
}

Collector *FormCollector::onCompleted(Connection *connection)
{
    // No '&' follows the last pair, so it is still pending here.
    _variables.parse(_pending.data(), _pending.size());
    _pending.clear();
    Collector *receiver = _handler->onSubmit(connection, _header, _variables);
    delete this;
    return receiver;
}

void FormCollector::onAborted(Connection *)
{
    delete this;
}

} // namespace Httpd
} // namespace Kestrow
