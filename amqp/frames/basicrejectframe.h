#pragma once
// basic.reject: rejects one delivery.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicRejectFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicRejectFrame(uint16_t channel, int64_t deliveryTag, bool requeue)
        : BasicFrame(channel, 9), _deliveryTag(uint64_t(deliveryTag)), _bits(requeue)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicRejectFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _deliveryTag = frame.nextUint64();
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 90; }
    bool synchronous() const override { return false; }

    uint64_t deliveryTag() const { return _deliveryTag; }
    bool requeue() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(_deliveryTag);
        _bits.fill(buffer);
    }

private:
    uint64_t _deliveryTag = 0;
    BooleanSet _bits;
};

} // namespace AMQP
