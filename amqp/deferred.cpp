/*
 * Stores a request's callbacks and runs them once the outcome is known. Success and error reports
 * both hand back the next link of the chain, so the caller can move on to it. The typed reports
 * call the untyped one through virtual dispatch, so a subclass that overrides only that one
 * receives them too.
 */
#include "amqp/deferred.h"

namespace AMQP
{

Deferred::~Deferred()
{
    if (_finalizeCallback) _finalizeCallback();
}

const std::shared_ptr<Deferred> &Deferred::reportSuccess() const
{
    if (_successCallback) _successCallback();
    return _next;
}

const std::shared_ptr<Deferred> &Deferred::reportSuccess(const std::string &, uint32_t, uint32_t) const
{
    return reportSuccess();
}

const std::shared_ptr<Deferred> &Deferred::reportSuccess(uint32_t) const
{
    return reportSuccess();
}

const std::shared_ptr<Deferred> &Deferred::reportSuccess(uint32_t, uint64_t, bool)
{
    return reportSuccess();
}

const std::shared_ptr<Deferred> &Deferred::reportSuccess(const std::string &)
{
    return reportSuccess();
}

const std::shared_ptr<Deferred> &Deferred::reportError(const char *message)
{
    if (_failed) return _next;
    // Set before the callback runs, so a second report made from inside it returns early.
    _failed = true;
    if (_errorCallback) _errorCallback(message);
    return _next;
}

Deferred &Deferred::onSuccess(const SuccessCallback &callback)
{
    _successCallback = callback;
    return *this;
}

Deferred &Deferred::onError(const ErrorCallback &callback)
{
    _errorCallback = callback;
    if (_failed && _errorCallback) _errorCallback("Frame could not be sent");
    return *this;
}

Deferred &Deferred::onFinalize(const FinalizeCallback &callback)
{
    _finalizeCallback = callback;
    return *this;
}

} // namespace AMQP
