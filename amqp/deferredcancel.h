#pragma once
// The result of cancel: on cancel-ok it removes the consumer of the tag from
// its channel, then its typed success callback gets the tag. Same thread as
// its channel.
#include <functional>
#include <string>
#include "amqp/deferred.h"

namespace AMQP
{

class ChannelImpl;

class DeferredCancel : public Deferred
{
public:
    using CancelCallback = std::function<void(const std::string &consumerTag)>;

    // channel is not owned: the channel holds this result until its reply.
    DeferredCancel(ChannelImpl *channel, bool failed) : Deferred(failed), _channel(channel) {}

    using Deferred::reportSuccess;
    const std::shared_ptr<Deferred> &reportSuccess(const std::string &consumerTag) override;

    DeferredCancel &onSuccess(const CancelCallback &callback)
    {
        _cancelCallback = callback;
        return *this;
    }
    DeferredCancel &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredCancel &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredCancel &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }

private:
    ChannelImpl *_channel; // not owned
    CancelCallback _cancelCallback;
};

} // namespace AMQP
