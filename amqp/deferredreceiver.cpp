/*
 * Turns content frames into callbacks and, where a subclass has constructed one, fills a message.
 * initialize() opens the Header phase, the header frame sets the expected size, body frames count
 * it down, and complete() runs at zero with the phase back at Idle. Frames that break this order
 * or the size limits go through abandon(), which clears the state before it throws.
 */
#include "amqp/deferredreceiver.h"
#include <new>
#include "amqp/channelimpl.h"
#include "amqp/frames/basicheaderframe.h"
#include "amqp/frames/bodyframe.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

void DeferredReceiver::initialize(const std::string &exchange, const std::string &routingKey)
{
    _phase = Phase::Header;
    _bodySize = 0;
    _message.reset();
    if (_beginCallback) _beginCallback(exchange, routingKey);
}

void DeferredReceiver::process(const BasicHeaderFrame &frame)
{
    // Holds a reference for the whole call, since a callback or release() may drop the channel's
    // own.
    std::shared_ptr<DeferredReceiver> keep = lock();
    // a second header would resize a body that is half assembled
    if (_phase != Phase::Header) abandon("unexpected content header frame");
    uint64_t size = frame.bodySize();
    if (_message && size > maxMessageSize)
    {
        abandon("message body of " + std::to_string(size) + " bytes is too large to assemble");
    }
    _phase = Phase::Body;
    _bodySize = size;
    if (_sizeCallback) _sizeCallback(size);
    if (_message)
    {
        _message->setBodySize(size);
        _message->set(frame.metaData());
    }
    if (_headersCallback) _headersCallback(frame.metaData());
    // No body frame follows an empty body, so the message has to complete here.
    if (_bodySize != 0) return;
    _phase = Phase::Idle;
    complete();
}

void DeferredReceiver::process(const BodyFrame &frame)
{
    std::shared_ptr<DeferredReceiver> keep = lock();
    if (_phase != Phase::Body) abandon("unexpected content body frame");
    uint64_t size = frame.payloadSize();
    // never wrap the count of what is still expected
    if (size > _bodySize) abandon("content body frame exceeds the announced body size");
    // With 10 octets announced, frames of 6 and 4 leave 4, then 0; a second frame of 5 is refused
    // above.
    _bodySize -= size;
    if (_dataCallback) _dataCallback(frame.payload(), size);
    if (_message)
    {
        try
        {
            _message->append(frame.payload(), size_t(size));
        }
        catch (const std::bad_alloc &)
        {
            abandon("out of memory for a message body of " + std::to_string(_message->bodySize()) + " bytes");
        }
    }
    if (_bodySize != 0) return;
    _phase = Phase::Idle;
    complete();
}

void DeferredReceiver::abandon(const std::string &reason)
{
    _message.reset();
    _phase = Phase::Idle;
    _bodySize = 0;
    release();
    throw ProtocolException(reason);
}

void DeferredReceiver::release()
{
    // Another receiver may be current by now, and it must keep its place.
    if (_channel->receiver() == this) _channel->install(std::shared_ptr<DeferredReceiver>());
}

} // namespace AMQP
