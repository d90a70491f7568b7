#pragma once
// connection.unblocked: the broker takes publishes again.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionUnblockFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionUnblockFrame() : ConnectionFrame(0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionUnblockFrame(ReceivedFrame &frame) : ConnectionFrame(frame) {}

    uint16_t methodID() const override { return 61; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
