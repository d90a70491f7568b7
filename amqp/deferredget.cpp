/*
 * Handles both answers to a get: an empty queue ends in the untyped report, while a message
 * installs this object as the channel's receiver until its content is complete.
 */
#include "amqp/deferredget.h"
#include "amqp/channelimpl.h"
#include "amqp/flags.h"
#include "amqp/frames/basicgetframe.h"
#include "amqp/monitor.h"

namespace AMQP
{

const std::shared_ptr<Deferred> &DeferredGet::reportSuccess() const
{
    if (_countCallback) _countCallback(0);
    if (_emptyCallback) _emptyCallback();
    return _next;
}

const std::shared_ptr<Deferred> &DeferredGet::reportSuccess(uint32_t messageCount, uint64_t deliveryTag,
                                                            bool redelivered)
{
    _channel->install(lock());
    _deliveryTag = deliveryTag;
    _redelivered = redelivered;
    if (_countCallback) _countCallback(messageCount);
    return _next;
}

void DeferredGet::complete()
{
    Monitor monitor(_channel);
    _channel->flush();
    // The flush may end the channel; the base complete() starts by using _channel again, so it
    // must not run then.
    if (!monitor.valid()) return;
    DeferredExtReceiver::complete();
}

DeferredGet &ChannelImpl::get(std::string_view queue, int flags)
{
    auto result = std::make_shared<DeferredGet>(this, !send(BasicGetFrame(_id, queue, flags & noack)));
    push(result);
    return *result;
}

} // namespace AMQP
