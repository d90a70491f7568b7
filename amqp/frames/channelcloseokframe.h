#pragma once
// channel.close-ok: the channel close is confirmed.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/channelframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelCloseOKFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    explicit ChannelCloseOKFrame(uint16_t channel) : ChannelFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelCloseOKFrame(ReceivedFrame &frame) : ChannelFrame(frame) {}

    uint16_t methodID() const override { return 41; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
