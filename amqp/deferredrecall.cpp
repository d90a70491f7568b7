/*
 * Reports returned messages through one receiver per channel, reused for each return. process()
 * saves the code and text, and complete() hands them over with the message once the content is in.
 */
#include "amqp/deferredrecall.h"
#include "amqp/channelimpl.h"
#include "amqp/frames/basicreturnframe.h"
#include "amqp/monitor.h"

namespace AMQP
{

void DeferredRecall::process(const BasicReturnFrame &frame)
{
    _channel->install(lock());
    _code = int16_t(frame.code());
    _text = frame.text();
    if (_replyCallback) _replyCallback(_code, _text);
    initialize(frame.exchange(), frame.routingKey());
    // Built after initialize(), which resets _message and would discard one made earlier.
    if (_returnCallback) _message.construct(frame.exchange(), frame.routingKey());
}

void DeferredRecall::complete()
{
    Monitor monitor(_channel);
    if (_message && _returnCallback) _returnCallback(*_message, _code, _text);
    if (_completeCallback) _completeCallback();
    _message.reset();
    _text.clear();
    if (monitor.valid()) release();
}

DeferredRecall &ChannelImpl::recall()
{
    if (!_recall) _recall = std::make_shared<DeferredRecall>(this);
    return *_recall;
}

} // namespace AMQP
