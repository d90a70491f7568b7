/*
 * Builds a message only when a message callback is set and, once the body is in, hands it out with
 * the saved delivery tag.
 */
#include "amqp/deferredextreceiver.h"
#include "amqp/channelimpl.h"
#include "amqp/monitor.h"

namespace AMQP
{

void DeferredExtReceiver::initialize(const std::string &exchange, const std::string &routingKey)
{
    DeferredReceiver::initialize(exchange, routingKey);
    // The base call resets _message, so construction has to follow it.
    if (_messageCallback) _message.construct(exchange, routingKey);
}

void DeferredExtReceiver::complete()
{
    Monitor monitor(_channel);
    if (_message && _messageCallback) _messageCallback(*_message, _deliveryTag, _redelivered);
    if (_deliveredCallback) _deliveredCallback(_deliveryTag, _redelivered);
    _message.reset();
    // A callback may destroy the channel, and release() dereferences _channel.
    if (monitor.valid()) release();
}

} // namespace AMQP
