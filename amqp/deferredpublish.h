#pragma once
// The result of one confirmed publish: acknowledged, negatively acknowledged,
// or lost (negatively acknowledged or the channel failed first). Made and kept
// by the confirm wrapper; same thread as its channel.
#include <functional>
#include "amqp/deferred.h"

namespace AMQP
{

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
    // On a publish that failed already, callback is called at once, like
    // the error callback: a failed publish is reported lost exactly once.
    DeferredPublish &onLost(const Callback &callback)
    {
        _lostCallback = callback;
        if (!_failed) return *this;
        reportLost();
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
    // The lost callback fires at most once.
    void reportLost()
    {
        if (_lostReported || !_lostCallback) return;
        _lostReported = true;
        Callback callback = _lostCallback;
        callback();
    }
    // The channel failed before the confirmation came: failed, lost, then
    // the error callback with message.
    void reportFailure(const char *message)
    {
        bool reported = _failed;
        _failed = true;
        reportLost();
        if (!reported && _errorCallback) _errorCallback(message);
    }

private:
    Callback _ackCallback;
    Callback _nackCallback;
    Callback _lostCallback;
    bool _lostReported = false;
};

} // namespace AMQP
