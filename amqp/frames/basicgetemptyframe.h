#pragma once
// basic.get-empty: the queue had no message to get.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/basicframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicGetEmptyFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    explicit BasicGetEmptyFrame(uint16_t channel) : BasicFrame(channel, 1) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicGetEmptyFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        Wire::skipShortString(frame); // reserved
    }

    uint16_t methodID() const override { return 72; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(uint8_t(0));
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
