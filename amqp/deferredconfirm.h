#pragma once
// The result of confirmSelect, kept by the channel as its confirm handler: the
// broker's acknowledgements and negative acknowledgements of publishes reach
// its callbacks. Same thread as its channel.
#include <cstdint>
#include <functional>
#include "amqp/deferred.h"

namespace AMQP
{

class BasicAckFrame;
class BasicNackFrame;

class DeferredConfirm : public Deferred
{
public:
    using AckCallback = std::function<void(uint64_t deliveryTag, bool multiple)>;
    using NackCallback = std::function<void(uint64_t deliveryTag, bool multiple, bool requeue)>;

    using Deferred::Deferred;

    DeferredConfirm &onAck(const AckCallback &callback)
    {
        _ackCallback = callback;
        return *this;
    }
    DeferredConfirm &onNack(const NackCallback &callback)
    {
        _nackCallback = callback;
        return *this;
    }
    DeferredConfirm &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredConfirm &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredConfirm &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }

    // An incoming basic.ack or basic.nack; each calls its callback when set.
    void process(const BasicAckFrame &frame);
    void process(const BasicNackFrame &frame);

private:
    AckCallback _ackCallback;
    NackCallback _nackCallback;
};

} // namespace AMQP
