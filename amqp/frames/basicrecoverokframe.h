#pragma once
// basic.recover-ok: the recover is done.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/basicframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicRecoverOKFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    explicit BasicRecoverOKFrame(uint16_t channel) : BasicFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicRecoverOKFrame(ReceivedFrame &frame) : BasicFrame(frame) {}

    uint16_t methodID() const override { return 111; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
