#pragma once
// connection.open-ok: the connection is ready.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionOpenOKFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionOpenOKFrame() : ConnectionFrame(1) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionOpenOKFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        Wire::skipShortString(frame); // reserved
    }

    uint16_t methodID() const override { return 41; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        buffer.add(uint8_t(0));
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
