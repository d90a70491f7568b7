// The frames that carry messages to the receivers of a channel: deliveries,
// fetched and returned messages with their content, and the broker's cancel
// of a consumer. The one place where the engine calls into the receivers.
#include "amqp/channelimpl.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferredget.h"
#include "amqp/deferredrecall.h"
#include "amqp/frames/allframes.h"
#include "amqp/incomingframes.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

namespace
{

// A channel carries one message at a time: a new one announced before the
// current one is complete would silently drop the half that arrived.
void checkIdle(const std::shared_ptr<ChannelImpl> &channel)
{
    if (channel && channel->receiver())
        throw ProtocolException("message announced before the previous one was complete");
}

} // namespace

bool IncomingFrames::onFrame(const BasicCancelFrame &frame)
{
    auto target = channel(frame.channel());
    if (!target) return false;
    target->reportCancelled(frame.consumerTag());
    return true;
}

bool IncomingFrames::onFrame(const BasicGetOKFrame &frame)
{
    auto target = channel(frame.channel());
    if (!target) return false;
    checkIdle(target);
    if (!target->reportSuccess(frame.messageCount(), frame.deliveryTag(), frame.redelivered())) return false;
    DeferredReceiver *receiver = target->receiver();
    if (!receiver) return false;
    receiver->initialize(frame.exchange(), frame.routingKey());
    return true;
}

// Without a registered consumer, a recall or a current receiver the
// message frames are dropped.
bool IncomingFrames::onFrame(const BasicDeliverFrame &frame)
{
    auto target = channel(frame.channel());
    checkIdle(target);
    DeferredConsumer *consumer = target ? target->consumer(frame.consumerTag()) : nullptr;
    if (!consumer) return false;
    // a callback may cancel the consumer, which leaves the map
    std::shared_ptr<DeferredReceiver> keep = consumer->lock();
    consumer->process(frame);
    return true;
}

bool IncomingFrames::onFrame(const BasicReturnFrame &frame)
{
    auto target = channel(frame.channel());
    checkIdle(target);
    DeferredRecall *recall = target ? target->recalls() : nullptr;
    if (!recall) return false;
    std::shared_ptr<DeferredReceiver> keep = recall->lock();
    recall->process(frame);
    return true;
}

bool IncomingFrames::onFrame(const BasicHeaderFrame &frame)
{
    auto target = channel(frame.channel());
    DeferredReceiver *receiver = target ? target->receiver() : nullptr;
    if (!receiver) return false;
    receiver->process(frame);
    return true;
}

bool IncomingFrames::onFrame(const BodyFrame &frame)
{
    auto target = channel(frame.channel());
    DeferredReceiver *receiver = target ? target->receiver() : nullptr;
    if (!receiver) return false;
    receiver->process(frame);
    return true;
}

void ChannelImpl::reportCancelled(const std::string &tag)
{
    auto found = _consumers.find(tag);
    if (found == _consumers.end()) return;
    std::shared_ptr<DeferredConsumer> consumer = std::move(found->second);
    _consumers.erase(found);
    consumer->reportCancelled(tag);
}

} // namespace AMQP
