#pragma once
// The result of get: fetches one message. get-ok reports the broker's message
// count and starts the message; get-empty reports a count of 0 and the empty
// callback. Held by shared pointer (by the channel's chain, then as its current
// receiver); used on the thread that drives the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include "amqp/deferredextreceiver.h"

namespace AMQP
{

class DeferredGet : public DeferredExtReceiver, public std::enable_shared_from_this<DeferredGet>
{
public:
    using EmptyCallback = std::function<void()>;
    using CountCallback = std::function<void(uint32_t messageCount)>;

    DeferredGet(ChannelImpl *channel, bool failed) : DeferredExtReceiver(channel, failed) {}

    // The queue was empty. Neither reply calls the plain success callback.
    DeferredGet &onEmpty(const EmptyCallback &callback)
    {
        _emptyCallback = callback;
        return *this;
    }
    // The messages left in the queue, before any content of the fetched one; 0 when empty.
    DeferredGet &onCount(const CountCallback &callback)
    {
        _countCallback = callback;
        return *this;
    }

    DeferredGet &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredGet &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredGet &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }
    DeferredGet &onBegin(const BeginCallback &callback)
    {
        DeferredReceiver::onBegin(callback);
        return *this;
    }
    DeferredGet &onSize(const SizeCallback &callback)
    {
        DeferredReceiver::onSize(callback);
        return *this;
    }
    DeferredGet &onHeaders(const HeadersCallback &callback)
    {
        DeferredReceiver::onHeaders(callback);
        return *this;
    }
    DeferredGet &onData(const DataCallback &callback)
    {
        DeferredReceiver::onData(callback);
        return *this;
    }
    DeferredGet &onMessage(const MessageCallback &callback)
    {
        DeferredExtReceiver::onMessage(callback);
        return *this;
    }
    DeferredGet &onDelivered(const DeliveredCallback &callback)
    {
        DeferredExtReceiver::onDelivered(callback);
        return *this;
    }

    // get-empty.
    const std::shared_ptr<Deferred> &reportSuccess() const override;
    // get-ok: this object becomes the channel's current receiver.
    const std::shared_ptr<Deferred> &reportSuccess(uint32_t messageCount, uint64_t deliveryTag,
                                                   bool redelivered) override;
    using Deferred::reportSuccess;

    std::shared_ptr<DeferredReceiver> lock() override { return shared_from_this(); }

protected:
    // Lets the channel write what waits, then completes the message.
    void complete() override;

private:
    EmptyCallback _emptyCallback;
    CountCallback _countCallback;
};

} // namespace AMQP
