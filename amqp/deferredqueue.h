#pragma once
// The result of declareQueue: its typed success callback gets the queue's
// name (the broker's, for a server-named queue) and its message and consumer
// counts. Same thread as its channel.
#include <cstdint>
#include <functional>
#include <string>
#include "amqp/deferred.h"

namespace AMQP
{

class DeferredQueue : public Deferred
{
public:
    using QueueCallback = std::function<void(const std::string &name, uint32_t messageCount, uint32_t consumerCount)>;

    using Deferred::Deferred;
    using Deferred::reportSuccess;

    // Calls the typed callback when set, else the plain success callback.
    const std::shared_ptr<Deferred> &reportSuccess(const std::string &name, uint32_t messageCount,
                                                   uint32_t consumerCount) const override
    {
        if (!_queueCallback) return reportSuccess();
        _queueCallback(name, messageCount, consumerCount);
        return _next;
    }

    DeferredQueue &onSuccess(const QueueCallback &callback)
    {
        _queueCallback = callback;
        return *this;
    }
    DeferredQueue &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredQueue &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredQueue &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }

private:
    QueueCallback _queueCallback;
};

} // namespace AMQP
