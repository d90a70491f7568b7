#pragma once
// queue.unbind-ok: the binding is removed.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class QueueUnbindOKFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    explicit QueueUnbindOKFrame(uint16_t channel) : QueueFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueUnbindOKFrame(ReceivedFrame &frame) : QueueFrame(frame) {}

    uint16_t methodID() const override { return 51; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
