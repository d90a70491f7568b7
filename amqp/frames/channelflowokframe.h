#pragma once
// channel.flow-ok: the broker answers a flow request.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/channelframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelFlowOKFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    ChannelFlowOKFrame(uint16_t channel, bool active) : ChannelFrame(channel, 1), _bits(active) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelFlowOKFrame(ReceivedFrame &frame) : ChannelFrame(frame) { _bits = BooleanSet(frame); }

    uint16_t methodID() const override { return 21; }

    bool active() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        ChannelFrame::fill(buffer);
        _bits.fill(buffer);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    BooleanSet _bits;
};

} // namespace AMQP
