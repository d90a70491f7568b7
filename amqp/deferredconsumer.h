#pragma once
// The result of consume: registered in its channel under the consumer tag
// that consume-ok carries, it receives every delivery for that tag until the
// consumer is cancelled. Held by shared pointer (by the channel's chain, then
// by its consumer map); used on the thread that drives the connection.
#include <functional>
#include <memory>
#include <string>
#include "amqp/deferredextreceiver.h"

namespace AMQP
{

class BasicDeliverFrame;

class DeferredConsumer : public DeferredExtReceiver, public std::enable_shared_from_this<DeferredConsumer>
{
public:
    using ConsumeCallback = std::function<void(const std::string &consumerTag)>;
    using CancelCallback = std::function<void(const std::string &consumerTag)>;

    DeferredConsumer(ChannelImpl *channel, bool failed) : DeferredExtReceiver(channel, failed) {}

    // consume-ok: the tag is the broker's, not necessarily the one asked for.
    // With this callback set the plain success callback is not called.
    DeferredConsumer &onSuccess(const ConsumeCallback &callback)
    {
        _consumeCallback = callback;
        return *this;
    }
    // The broker cancelled the consumer; a cancel of the client's own is not reported here.
    DeferredConsumer &onCancelled(const CancelCallback &callback)
    {
        _cancelCallback = callback;
        return *this;
    }

    DeferredConsumer &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredConsumer &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredConsumer &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }
    DeferredConsumer &onBegin(const BeginCallback &callback)
    {
        DeferredReceiver::onBegin(callback);
        return *this;
    }
    DeferredConsumer &onSize(const SizeCallback &callback)
    {
        DeferredReceiver::onSize(callback);
        return *this;
    }
    DeferredConsumer &onHeaders(const HeadersCallback &callback)
    {
        DeferredReceiver::onHeaders(callback);
        return *this;
    }
    DeferredConsumer &onData(const DataCallback &callback)
    {
        DeferredReceiver::onData(callback);
        return *this;
    }
    DeferredConsumer &onMessage(const MessageCallback &callback)
    {
        DeferredExtReceiver::onMessage(callback);
        return *this;
    }
    DeferredConsumer &onDelivered(const DeliveredCallback &callback)
    {
        DeferredExtReceiver::onDelivered(callback);
        return *this;
    }

    // consume-ok: registers this consumer under consumerTag, then reports.
    using Deferred::reportSuccess;
    const std::shared_ptr<Deferred> &reportSuccess(const std::string &consumerTag) override;
    // The broker cancelled the consumer; the channel has removed it already.
    void reportCancelled(const std::string &consumerTag);

    // basic.deliver: this consumer becomes the channel's current receiver.
    using DeferredReceiver::process;
    void process(const BasicDeliverFrame &frame);

    std::shared_ptr<DeferredReceiver> lock() override { return shared_from_this(); }

private:
    ConsumeCallback _consumeCallback;
    CancelCallback _cancelCallback;
};

} // namespace AMQP
