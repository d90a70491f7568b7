#pragma once
// Base of the receivers of consumed and fetched messages: adds the delivery
// tag and redelivered bit, the message callback with the assembled message
// and the delivered callback. Held by shared pointer; used on the thread that
// drives the connection.
#include <cstdint>
#include <functional>
#include <string>
#include "amqp/deferredreceiver.h"

namespace AMQP
{

class DeferredExtReceiver : public DeferredReceiver
{
public:
    // The message and its body are valid only during the call.
    using MessageCallback = std::function<void(const Message &message, uint64_t deliveryTag, bool redelivered)>;
    using DeliveredCallback = std::function<void(uint64_t deliveryTag, bool redelivered)>;

    using DeferredReceiver::DeferredReceiver;

    // Only a receiver with a message callback builds a Message.
    DeferredExtReceiver &onMessage(const MessageCallback &callback)
    {
        _messageCallback = callback;
        return *this;
    }
    DeferredExtReceiver &onDelivered(const DeliveredCallback &callback)
    {
        _deliveredCallback = callback;
        return *this;
    }

    // The begin callback, then a new Message when a message callback is set.
    void initialize(const std::string &exchange, const std::string &routingKey) override;

protected:
    // The message callback, the delivered callback, then the message is gone
    // and the channel has no current receiver.
    void complete() override;

    uint64_t _deliveryTag = 0;
    bool _redelivered = false;
    MessageCallback _messageCallback;
    DeliveredCallback _deliveredCallback;
};

} // namespace AMQP
