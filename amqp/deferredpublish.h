#pragma once
// The result of one confirmed publish: acknowledged, negatively acknowledged,
// or lost (negatively acknowledged or the channel failed first). Made and kept
// by the confirm wrapper; same thread as its channel.
#include <functional>
#include "amqp/deferred.h"

namespace AMQP {

class DeferredPublish : public Deferred
{
public:
    using Callback = std::function<void()>;

    using Deferred::Deferred;

    DeferredPublish &onAck(const Callback &callback)
    {
        _ackCallback = callback;
        return *this;
    }
    DeferredPublish &onNack(const Callback &callback)
    {
        _nackCallback = callback;
        return *this;
    }
    DeferredPublish &onLost(const Callback &callback)
    {
        _lostCallback = callback;
        return *this;
    }
    DeferredPublish &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredPublish &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredPublish &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }

    // Each calls its callback when set.
    void reportAck() const
    {
        if (_ackCallback) _ackCallback();
    }
    void reportNack() const
    {
        if (_nackCallback) _nackCallback();
    }
    void reportLost() const
    {
        if (_lostCallback) _lostCallback();
    }

private:
    Callback _ackCallback;
    Callback _nackCallback;
    Callback _lostCallback;
};

} // namespace AMQP
