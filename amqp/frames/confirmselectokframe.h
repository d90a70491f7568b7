#pragma once
// confirm.select-ok: the channel is in confirm mode.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/confirmframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConfirmSelectOKFrame : public ConfirmFrame
{
public:
    // The frame to write on channel.
    explicit ConfirmSelectOKFrame(uint16_t channel) : ConfirmFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConfirmSelectOKFrame(ReceivedFrame &frame) : ConfirmFrame(frame) {}

    uint16_t methodID() const override { return 11; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
