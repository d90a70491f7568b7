#pragma once
// channel.open-ok: the channel is open.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/channelframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelOpenOKFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    explicit ChannelOpenOKFrame(uint16_t channel) : ChannelFrame(channel, 4) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelOpenOKFrame(ReceivedFrame &frame) : ChannelFrame(frame)
    {
        Wire::skipLongString(frame); // reserved
    }

    uint16_t methodID() const override { return 11; }

    void fill(OutBuffer &buffer) const override
    {
        ChannelFrame::fill(buffer);
        buffer.add(uint32_t(0));
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
