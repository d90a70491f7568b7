#pragma once
// Confirmed publishing with one result per publish: each publish gets an
// AMQP::DeferredPublish whose callbacks fire when the broker acknowledges or
// rejects it, or when the channel fails first. The results wait in a ring
// indexed by delivery tag, and settled ones are kept for reuse, so that a
// publish allocates nothing of its own. Its one use is Reliable<Tagger>.
// Used on the thread that drives the connection.
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>
#include "amqp/deferredpublish.h"
#include "amqp/monitor.h"
#include "amqp/tagger.h"
#include "amqp/tagring.h"

namespace AMQP
{

template <typename Base = Tagger>
class Reliable : public Base
{
public:
    template <typename... Arguments>
    explicit Reliable(Arguments &&...arguments) : Base(std::forward<Arguments>(arguments)...)
    {}

    // Releases every result without calling its callbacks.
    ~Reliable() override
    {
        release(_handlers);
        _failed.reset();
        _spare.clear();
    }

    // The result of this publish. A publish that failed is not kept waiting
    // for a confirmation that cannot come: its result has failed, and its
    // lost and error callbacks fire as soon as they are set. The reference
    // stays valid until the next failed publish.
    DeferredPublish &publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope,
                             int flags = 0)
    {
        uint64_t tag = Base::publish(exchange, routingKey, envelope, flags);
        if (tag == 0)
        {
            _failed = std::make_shared<DeferredPublish>(true);
            return *_failed;
        }
        std::unique_ptr<DeferredPublish> handler;
        if (_spare.empty())
        {
            handler = std::make_unique<DeferredPublish>(false);
        }
        else
        {
            handler = std::move(_spare.back());
            _spare.pop_back();
        }
        DeferredPublish &result = *handler;
        if (_handlers.push(tag, std::move(handler))) return result;
        // tags only grow until the channel fails; a result that could not be kept must not be handed out
        _failed = std::make_shared<DeferredPublish>(true);
        return *_failed;
    }

    // Publishes whose confirmation has not arrived.
    uint64_t unacknowledged() const override { return _handlers.size(); }

protected:
    void onAck(uint64_t deliveryTag, bool multiple) override
    {
        Monitor monitor(this);
        settle(deliveryTag, multiple, monitor, [](DeferredPublish &handler) { handler.reportAck(); });
        if (!monitor.valid()) return;
        Base::onAck(deliveryTag, multiple);
    }

    // The negatively acknowledged callback, then the lost callback.
    void onNack(uint64_t deliveryTag, bool multiple) override
    {
        Monitor monitor(this);
        settle(deliveryTag, multiple, monitor, [](DeferredPublish &handler) {
            handler.reportNack();
            handler.reportLost();
        });
        if (!monitor.valid()) return;
        Base::onNack(deliveryTag, multiple);
    }

    // Every pending publish is lost and fails with message, in tag order;
    // then the base reports. A callback that destroys this object ends the
    // reports: the rest are released without callbacks, since their callers
    // may have gone with it.
    void reportError(const char *message) override
    {
        Monitor monitor(this);
        Handlers handlers = std::move(_handlers);
        handlers.each([&](std::unique_ptr<DeferredPublish> &handler) {
            handler->reportFailure(message);
            return monitor.valid();
        });
        if (monitor.valid()) Base::reportError(message);
        release(handlers);
    }

private:
    using Handlers = TagRing<std::unique_ptr<DeferredPublish>>;

    // Lets go of every result in ascending tag order, which runs their finalize callbacks.
    static void release(Handlers &handlers)
    {
        handlers.each([](std::unique_ptr<DeferredPublish> &handler) {
            handler.reset();
            return true;
        });
        handlers = Handlers();
    }

    // Lets go of a settled result, which runs its finalize callback, and returns it made anew for reuse;
    // null when that callback has destroyed this object (static: nothing of the object may be touched then).
    static DeferredPublish *recycle(std::unique_ptr<DeferredPublish> &handler, const Monitor &monitor)
    {
        DeferredPublish *result = handler.release();
        result->~DeferredPublish();
        if (!monitor.valid())
        {
            ::operator delete(result);
            return nullptr;
        }
        return new (result) DeferredPublish(false);
    }

    // Takes the settled entries out one by one, in ascending tag order, each
    // before its callbacks run, so that a callback may publish again.
    template <typename Report>
    void settle(uint64_t deliveryTag, bool multiple, const Monitor &monitor, Report report)
    {
        std::unique_ptr<DeferredPublish> handler;
        if (!multiple)
        {
            if (!_handlers.take(deliveryTag, handler)) return;
            report(*handler);
            if (DeferredPublish *reused = recycle(handler, monitor)) _spare.emplace_back(reused);
            return;
        }
        while (monitor.valid())
        {
            if (!_handlers.takeFirst(deliveryTag, handler)) return;
            report(*handler);
            if (DeferredPublish *reused = recycle(handler, monitor)) _spare.emplace_back(reused);
        }
    }

    Handlers _handlers;
    std::vector<std::unique_ptr<DeferredPublish>> _spare; // settled results, made anew for reuse
    std::shared_ptr<DeferredPublish> _failed;             // the last failed publish, for its caller's callbacks
};

} // namespace AMQP
