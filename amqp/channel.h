#pragma once
// The user's handle of one AMQP channel: opens it on a connection and offers
// its operations; dropping the handle closes the channel. The channel itself
// lives on while the connection or another holder still needs it. Used on the
// thread that drives the connection.
#include <cstdint>
#include <memory>
#include <string_view>
#include "amqp/channelimpl.h"
#include "amqp/flags.h"

namespace AMQP
{

class Connection;

class Channel
{
public:
    // Throws std::runtime_error "failed to open channel: connection is not
    // active" when the connection is closing, closed or asked to close, and
    // "failed to open channel: max number of channels has been reached" when
    // the connection has no id left.
    explicit Channel(Connection *connection);
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    // Closes the channel.
    virtual ~Channel();

    bool usable() const { return _implementation->usable(); }
    bool ready() const { return _implementation->ready(); }
    bool closing() const { return _implementation->closing(); }
    bool closed() const { return _implementation->closed(); }
    uint16_t id() const { return _implementation->id(); }

    void onReady(const ChannelImpl::ReadyCallback &callback) { _implementation->onReady(callback); }
    void onError(const ChannelImpl::ErrorCallback &callback) { _implementation->onError(callback); }

    Deferred &pause() { return _implementation->pause(); }
    Deferred &resume() { return _implementation->resume(); }
    DeferredConfirm &confirmSelect() { return _implementation->confirmSelect(); }
    Deferred &startTransaction() { return _implementation->startTransaction(); }
    Deferred &commitTransaction() { return _implementation->commitTransaction(); }
    Deferred &rollbackTransaction() { return _implementation->rollbackTransaction(); }
    Deferred &declareExchange(std::string_view name, ExchangeType type = fanout, int flags = 0,
                              const Table &arguments = Table())
    {
        return _implementation->declareExchange(name, type, flags, arguments);
    }
    Deferred &bindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                           const Table &arguments = Table())
    {
        return _implementation->bindExchange(source, target, routingKey, arguments);
    }
    Deferred &unbindExchange(std::string_view source, std::string_view target, std::string_view routingKey,
                             const Table &arguments = Table())
    {
        return _implementation->unbindExchange(source, target, routingKey, arguments);
    }
    Deferred &removeExchange(std::string_view name, int flags = 0)
    {
        return _implementation->removeExchange(name, flags);
    }
    DeferredQueue &declareQueue(std::string_view name, int flags = 0, const Table &arguments = Table())
    {
        return _implementation->declareQueue(name, flags, arguments);
    }
    Deferred &bindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                        const Table &arguments = Table())
    {
        return _implementation->bindQueue(exchange, queue, routingKey, arguments);
    }
    Deferred &unbindQueue(std::string_view exchange, std::string_view queue, std::string_view routingKey,
                          const Table &arguments = Table())
    {
        return _implementation->unbindQueue(exchange, queue, routingKey, arguments);
    }
    DeferredDelete &purgeQueue(std::string_view name) { return _implementation->purgeQueue(name); }
    DeferredDelete &removeQueue(std::string_view name, int flags = 0)
    {
        return _implementation->removeQueue(name, flags);
    }
    bool publish(std::string_view exchange, std::string_view routingKey, const Envelope &envelope, int flags = 0)
    {
        return _implementation->publish(exchange, routingKey, envelope, flags);
    }
    Deferred &setQos(uint16_t prefetchCount, bool global = false)
    {
        return _implementation->setQos(prefetchCount, global);
    }
    DeferredConsumer &consume(std::string_view queue, std::string_view tag = {}, int flags = 0,
                              const Table &arguments = Table())
    {
        return _implementation->consume(queue, tag, flags, arguments);
    }
    DeferredCancel &cancel(std::string_view tag) { return _implementation->cancel(tag); }
    DeferredGet &get(std::string_view queue, int flags = 0) { return _implementation->get(queue, flags); }
    DeferredRecall &recall() { return _implementation->recall(); }
    bool ack(uint64_t deliveryTag, int flags = 0) { return _implementation->ack(deliveryTag, flags); }
    bool reject(uint64_t deliveryTag, int flags = 0) { return _implementation->reject(deliveryTag, flags); }
    Deferred &recover(int flags = 0) { return _implementation->recover(flags); }
    Deferred &close() { return _implementation->close(); }

    // Shared with wrappers that must outlive the handle's calls (confirms).
    const std::shared_ptr<ChannelImpl> &implementation() const { return _implementation; }

private:
    std::shared_ptr<ChannelImpl> _implementation;
};

} // namespace AMQP
