#pragma once
// connection.close-ok: the close is confirmed.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionCloseOKFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionCloseOKFrame() : ConnectionFrame(0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionCloseOKFrame(ReceivedFrame &frame) : ConnectionFrame(frame) {}

    uint16_t methodID() const override { return 51; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
