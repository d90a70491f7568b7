#pragma once
// queue.bind-ok: the queue is bound.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class QueueBindOKFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    explicit QueueBindOKFrame(uint16_t channel) : QueueFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueBindOKFrame(ReceivedFrame &frame) : QueueFrame(frame) {}

    uint16_t methodID() const override { return 21; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
