#pragma once
// Confirmed publishing with one result per publish: each publish gets an
// AMQP::DeferredPublish whose callbacks fire when the broker acknowledges or
// rejects it, or when the channel fails first. Its one use is
// Reliable<Tagger>. Used on the thread that drives the connection.
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include "amqp/deferredpublish.h"
#include "amqp/monitor.h"
#include "amqp/tagger.h"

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
        std::shared_ptr<DeferredPublish> &handler = _handlers[tag];
        handler = std::make_shared<DeferredPublish>(false);
        return *handler;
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
        std::map<uint64_t, std::shared_ptr<DeferredPublish>> handlers = std::move(_handlers);
        _handlers.clear();
        for (auto &entry : handlers)
        {
            entry.second->reportFailure(message);
            if (!monitor.valid()) break;
        }
        if (monitor.valid()) Base::reportError(message);
        release(handlers);
    }

private:
    // Lets go of every result in ascending tag order, which runs their finalize callbacks.
    static void release(std::map<uint64_t, std::shared_ptr<DeferredPublish>> &handlers)
    {
        for (auto &entry : handlers) entry.second.reset();
        handlers.clear();
    }

    // Takes the settled entries out one by one, in ascending tag order, each
    // before its callbacks run, so that a callback may publish again.
    template <typename Report>
    void settle(uint64_t deliveryTag, bool multiple, const Monitor &monitor, Report report)
    {
        if (!multiple)
        {
            auto found = _handlers.find(deliveryTag);
            if (found == _handlers.end()) return;
            std::shared_ptr<DeferredPublish> handler = std::move(found->second);
            _handlers.erase(found);
            report(*handler);
            return;
        }
        while (monitor.valid())
        {
            auto first = _handlers.begin();
            if (first == _handlers.end() || first->first > deliveryTag) return;
            std::shared_ptr<DeferredPublish> handler = std::move(first->second);
            _handlers.erase(first);
            report(*handler);
        }
    }

    std::map<uint64_t, std::shared_ptr<DeferredPublish>> _handlers;
    std::shared_ptr<DeferredPublish> _failed; // the last failed publish, for its caller's callbacks
};

} // namespace AMQP
