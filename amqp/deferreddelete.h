#pragma once
// The result of purgeQueue and removeQueue: its typed success callback gets
// the number of messages purged or deleted. Same thread as its channel.
#include <cstdint>
#include <functional>
#include "amqp/deferred.h"

namespace AMQP
{

class DeferredDelete : public Deferred
{
public:
    using DeleteCallback = std::function<void(uint32_t messageCount)>;

    using Deferred::Deferred;
    using Deferred::reportSuccess;

    // Calls the typed callback when set, else the plain success callback.
    const std::shared_ptr<Deferred> &reportSuccess(uint32_t messageCount) const override
    {
        if (!_deleteCallback) return reportSuccess();
        _deleteCallback(messageCount);
        return _next;
    }

    DeferredDelete &onSuccess(const DeleteCallback &callback)
    {
        _deleteCallback = callback;
        return *this;
    }
    DeferredDelete &onSuccess(const SuccessCallback &callback)
    {
        Deferred::onSuccess(callback);
        return *this;
    }
    DeferredDelete &onError(const ErrorCallback &callback)
    {
        Deferred::onError(callback);
        return *this;
    }
    DeferredDelete &onFinalize(const FinalizeCallback &callback)
    {
        Deferred::onFinalize(callback);
        return *this;
    }

private:
    DeleteCallback _deleteCallback;
};

} // namespace AMQP
