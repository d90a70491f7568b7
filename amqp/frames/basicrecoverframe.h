#pragma once
// basic.recover: asks the broker to deliver the unacknowledged messages again.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicRecoverFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicRecoverFrame(uint16_t channel, bool requeue) : BasicFrame(channel, 1), _bits(requeue) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicRecoverFrame(ReceivedFrame &frame) : BasicFrame(frame) { _bits = BooleanSet(frame); }

    uint16_t methodID() const override { return 110; }
    bool synchronous() const override { return false; }

    bool requeue() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        _bits.fill(buffer);
    }

private:
    BooleanSet _bits;
};

} // namespace AMQP
