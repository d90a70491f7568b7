#pragma once
// Base of the results that receive messages. A method frame announces a
// message and makes one of them its channel's current receiver; the content
// header and body frames are then reported piece by piece and, when asked,
// assembled into a Message that is handed over complete. Held by shared
// pointer; used on the thread that drives the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "amqp/deferred.h"
#include "amqp/message.h"
#include "amqp/stackptr.h"

namespace AMQP
{

class BasicHeaderFrame;
class BodyFrame;
class ChannelImpl;
class MetaData;

class DeferredReceiver : public Deferred
{
public:
    using BeginCallback = std::function<void(const std::string &exchange, const std::string &routingKey)>;
    using SizeCallback = std::function<void(uint64_t bodySize)>;
    using HeadersCallback = std::function<void(const MetaData &properties)>;
    using DataCallback = std::function<void(const char *data, uint64_t size)>;

    // The largest body that is assembled into a Message (the largest message
    // a broker accepts); a larger announced size fails the connection before
    // anything is allocated. Receivers without a message callback stream
    // bodies of any size.
    static constexpr uint64_t maxMessageSize = uint64_t(512) << 20;

    // channel is not owned: it holds this receiver, never the other way round.
    DeferredReceiver(ChannelImpl *channel, bool failed) : Deferred(failed), _channel(channel) {}

    DeferredReceiver &onBegin(const BeginCallback &callback)
    {
        _beginCallback = callback;
        return *this;
    }
    DeferredReceiver &onSize(const SizeCallback &callback)
    {
        _sizeCallback = callback;
        return *this;
    }
    DeferredReceiver &onHeaders(const HeadersCallback &callback)
    {
        _headersCallback = callback;
        return *this;
    }
    DeferredReceiver &onData(const DataCallback &callback)
    {
        _dataCallback = callback;
        return *this;
    }

    // The content header and the body frames of the current message. Throw
    // ProtocolException for a frame out of its order, a body longer than its
    // header announced, or a body that cannot be assembled; the message is
    // then abandoned and the channel has no current receiver.
    void process(const BasicHeaderFrame &frame);
    void process(const BodyFrame &frame);

    // A message starts: the begin callback.
    virtual void initialize(const std::string &exchange, const std::string &routingKey);
    // Keeps this receiver alive while one of its frames is handled.
    virtual std::shared_ptr<DeferredReceiver> lock() = 0;
    // The whole body is there.
    virtual void complete() = 0;

protected:
    // Drops the current message and throws ProtocolException with reason.
    [[noreturn]] void abandon(const std::string &reason);
    // Clears the channel's current receiver when it is this one.
    void release();

    uint64_t _bodySize = 0; // body octets still expected
    ChannelImpl *_channel;  // not owned
    BeginCallback _beginCallback;
    SizeCallback _sizeCallback;
    HeadersCallback _headersCallback;
    DataCallback _dataCallback;
    stack_ptr<Message> _message;

private:
    enum class Phase
    {
        Idle,
        Header,
        Body
    };
    Phase _phase = Phase::Idle;
};

} // namespace AMQP
