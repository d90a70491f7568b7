/*
 * Passes acks and nacks on to the callbacks; the multiple flag goes through unresolved, so working
 * out which tags it covers is left to the callback.
 */
#include "amqp/deferredconfirm.h"
#include "amqp/frames/basicackframe.h"
#include "amqp/frames/basicnackframe.h"

namespace AMQP
{

void DeferredConfirm::process(const BasicAckFrame &frame)
{
    if (_ackCallback) _ackCallback(frame.deliveryTag(), frame.multiple());
}

void DeferredConfirm::process(const BasicNackFrame &frame)
{
    if (_nackCallback) _nackCallback(frame.deliveryTag(), frame.multiple(), frame.requeue());
}

} // namespace AMQP
