#include "service/record/restored.h"
#include "amqp/metadata.h"
#include <cstring>
#include <utility>
#include <stdexcept>

namespace
{

AMQP::Envelope decode(AMQP::InBuffer &reader)
{
    AMQP::MetaData properties(reader);
    uint64_t size = reader.nextUint64();
    const char *body = reader.nextData(size);

    AMQP::Envelope envelope(body, size);
    // moved, not copied: the decoded texts and headers are not needed twice
    static_cast<AMQP::MetaData &>(envelope) = std::move(properties);
    return envelope;
}

} // namespace

Restored::Restored(const char *data, size_t size, std::string key)
    : _data(data), _size(size), _reader(*this), _envelope(decode(_reader)), _key(std::move(key))
{
    // a record cut in its routing-key trailer is still used, with an empty routing key
    try
    {
        uint64_t length = _reader.nextUint64();
        const char *routingkey = _reader.nextData(length);
        _routingkey.assign(routingkey, length);
    }
    catch (const std::exception &)
    {}
}

void *Restored::copy(size_t pos, size_t size, void *output) const
{
    if (size > 0) memcpy(output, _data + pos, size);
    return output;
}
