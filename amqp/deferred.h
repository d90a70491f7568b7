#pragma once
// The result of a channel operation: the caller sets callbacks for success,
// error and finalisation (run when the last holder lets go). The channel keeps
// its pending results in request order and completes the oldest one with each
// reply. Held by shared pointer; used on the thread that drives the connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace AMQP
{

class Deferred
{
public:
    using SuccessCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const char *message)>;
    using FinalizeCallback = std::function<void()>;

    // failed: the request's frame could not be sent.
    explicit Deferred(bool failed = false) : _failed(failed) {}
    Deferred(const Deferred &) = delete;
    Deferred &operator=(const Deferred &) = delete;

    // Completion by the broker's reply; each returns the next pending result.
    // The typed forms, unless a subclass overrides them, ignore their values
    // and report as the untyped one does.
    virtual const std::shared_ptr<Deferred> &reportSuccess() const;
    virtual const std::shared_ptr<Deferred> &reportSuccess(const std::string &name, uint32_t messageCount,
                                                           uint32_t consumerCount) const;
    virtual const std::shared_ptr<Deferred> &reportSuccess(uint32_t messageCount) const;
    virtual const std::shared_ptr<Deferred> &reportSuccess(uint32_t messageCount, uint64_t deliveryTag,
                                                           bool redelivered);
    virtual const std::shared_ptr<Deferred> &reportSuccess(const std::string &consumerTag);

    // Runs the finalize callback.
    virtual ~Deferred();

    // Marks the result failed and calls the error callback, unless it had
    // failed already: an error callback fires at most once per failure.
    const std::shared_ptr<Deferred> &reportError(const char *message);

    Deferred &onSuccess(const SuccessCallback &callback);
    // On a result that has failed already, calls callback at once with
    // "Frame could not be sent".
    Deferred &onError(const ErrorCallback &callback);
    Deferred &onFinalize(const FinalizeCallback &callback);

    // The request has not failed.
    operator bool() const { return !_failed; }

    // The chain of pending results of one channel.
    void add(const std::shared_ptr<Deferred> &next) { _next = next; }
    void unchain() { _next.reset(); }
    const std::shared_ptr<Deferred> &next() const { return _next; }

    // A result that no reply will answer (failed at creation, or sent with
    // no-wait): the channel passes it by when a reply arrives.
    bool awaitsReply() const { return !_failed && !_noReply; }
    void expectNoReply() { _noReply = true; }

protected:
    FinalizeCallback _finalizeCallback;
    SuccessCallback _successCallback;
    ErrorCallback _errorCallback;
    std::shared_ptr<Deferred> _next;
    bool _failed;
    bool _noReply = false;
};

} // namespace AMQP
