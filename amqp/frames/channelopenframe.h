#pragma once
// channel.open: opens a channel.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/channelframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelOpenFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    explicit ChannelOpenFrame(uint16_t channel) : ChannelFrame(channel, 1) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelOpenFrame(ReceivedFrame &frame) : ChannelFrame(frame)
    {
        Wire::skipShortString(frame); // reserved
    }

    uint16_t methodID() const override { return 10; }

    void fill(OutBuffer &buffer) const override
    {
        ChannelFrame::fill(buffer);
        buffer.add(uint8_t(0));
    }
};

} // namespace AMQP
