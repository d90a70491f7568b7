/*
 * Assembles a message body from pieces against the announced size, so setBodySize has to come
 * before append. The first piece decides whether the body is referred to in place or copied.
 */
#include "amqp/message.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace AMQP
{

Message::Message(std::string exchange, std::string routingKey)
    : Envelope(nullptr, 0), _exchange(std::move(exchange)), _routingKey(std::move(routingKey))
{}

void Message::setBodySize(uint64_t size)
{
    if (size > std::numeric_limits<size_t>::max()) throw std::runtime_error("message is too big for this system");
    _bodySize = size;
}

bool Message::append(const char *data, size_t size)
{
    size_t total = static_cast<size_t>(_bodySize);
    if (_storage)
    {
        // With 10 octets announced and pieces of 4 and 8, the second call takes min(8, 6) = 6 and
        // completes the body.
        size_t take = std::min(size, total - _filled);
        if (take > 0) std::memcpy(_storage.get() + _filled, data, take);
        _filled += take;
    }
    else if (total > size)
    {
        _storage.reset(new char[total]);
        _body = _storage.get();
        if (size > 0) std::memcpy(_storage.get(), data, size);
        _filled = size;
    }
    else
    {
        // the whole body is in this piece: refer to it, no copy
        _body = data;
        // Counts only the announced size, even if the piece is longer; an announced size of 0
        // completes here too.
        _filled = total;
    }
    return _filled >= total;
}

} // namespace AMQP
