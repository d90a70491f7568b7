#pragma once
// connection.tune: the limits that the broker proposes.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionTuneFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionTuneFrame(uint16_t channelMax, uint32_t frameMax, uint16_t heartbeat)
        : ConnectionFrame(8), _channelMax(channelMax), _frameMax(frameMax), _heartbeat(heartbeat)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionTuneFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _channelMax = frame.nextUint16();
        _frameMax = frame.nextUint32();
        _heartbeat = frame.nextUint16();
    }

    uint16_t methodID() const override { return 30; }

    uint16_t channelMax() const { return _channelMax; }
    uint32_t frameMax() const { return _frameMax; }
    uint16_t heartbeat() const { return _heartbeat; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        buffer.add(_channelMax);
        buffer.add(_frameMax);
        buffer.add(_heartbeat);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint16_t _channelMax = 0;
    uint32_t _frameMax = 0;
    uint16_t _heartbeat = 0;
};

} // namespace AMQP
