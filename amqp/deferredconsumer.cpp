/*
 * Takes a consumer from request to deliveries: consume() sends the frame and queues the result,
 * consume-ok installs it under the reported tag, and each delivery makes it the current receiver,
 * ready for header and body frames.
 */
#include "amqp/deferredconsumer.h"
#include "amqp/channelimpl.h"
#include "amqp/flags.h"
#include "amqp/frames/basicconsumeframe.h"
#include "amqp/frames/basicdeliverframe.h"

namespace AMQP
{

const std::shared_ptr<Deferred> &DeferredConsumer::reportSuccess(const std::string &consumerTag)
{
    // Installed before the callback, so the consumer is already registered when user code runs.
    _channel->install(consumerTag, shared_from_this());
    if (!_consumeCallback) return Deferred::reportSuccess();
    _consumeCallback(consumerTag);
    return _next;
}

void DeferredConsumer::reportCancelled(const std::string &consumerTag)
{
    if (_cancelCallback) _cancelCallback(consumerTag);
}

void DeferredConsumer::process(const BasicDeliverFrame &frame)
{
    _channel->install(lock());
    _deliveryTag = frame.deliveryTag();
    _redelivered = frame.redelivered();
    initialize(frame.exchange(), frame.routingKey());
}

DeferredConsumer &ChannelImpl::consume(std::string_view queue, std::string_view tag, int flags, const Table &arguments)
{
    BasicConsumeFrame frame(_id, queue, tag, flags & nolocal, flags & noack, flags & exclusive, false, arguments);
    // A failed send still yields a result, marked failed, so an error callback set later fires at
    // once.
    auto result = std::make_shared<DeferredConsumer>(this, !send(frame));
    push(result);
    return *result;
}

} // namespace AMQP
