#pragma once
// basic.nack: rejects deliveries, or refuses a publish in confirm mode.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicNackFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicNackFrame(uint16_t channel, uint64_t deliveryTag, bool multiple, bool requeue)
        : BasicFrame(channel, 9), _deliveryTag(deliveryTag), _bits(multiple, requeue)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicNackFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _deliveryTag = frame.nextUint64();
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 120; }
    bool synchronous() const override { return false; }

    uint64_t deliveryTag() const { return _deliveryTag; }
    bool multiple() const { return _bits.get(0); }
    bool requeue() const { return _bits.get(1); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(_deliveryTag);
        _bits.fill(buffer);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint64_t _deliveryTag = 0;
    BooleanSet _bits;
};

} // namespace AMQP
