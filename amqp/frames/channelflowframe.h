#pragma once
// channel.flow: asks the broker to pause or resume deliveries.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/channelframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelFlowFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    ChannelFlowFrame(uint16_t channel, bool active) : ChannelFrame(channel, 1), _bits(active) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelFlowFrame(ReceivedFrame &frame) : ChannelFrame(frame) { _bits = BooleanSet(frame); }

    uint16_t methodID() const override { return 20; }

    bool active() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        ChannelFrame::fill(buffer);
        _bits.fill(buffer);
    }

private:
    BooleanSet _bits;
};

} // namespace AMQP
