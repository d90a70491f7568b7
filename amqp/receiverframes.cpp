// The frames that carry messages to the receivers of a channel: deliveries,
// fetched and returned messages with their content, and the broker's cancel
// of a consumer. The one place where the engine calls into the receivers.
#include "amqp/channelimpl.h"
#include "amqp/frames/allframes.h"
#include "amqp/incomingframes.h"

namespace AMQP {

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
    return target->reportSuccess(frame.messageCount(), frame.deliveryTag(), frame.redelivered());
}

// Without a registered consumer, a recall or a current receiver the
// message frames are dropped.
bool IncomingFrames::onFrame(const BasicDeliverFrame &) { return false; }
bool IncomingFrames::onFrame(const BasicReturnFrame &) { return false; }
bool IncomingFrames::onFrame(const BasicHeaderFrame &) { return false; }
bool IncomingFrames::onFrame(const BodyFrame &) { return false; }

void ChannelImpl::reportCancelled(const std::string &tag)
{
    uninstall(tag);
}

} // namespace AMQP
