#pragma once
// basic.recover-async: the old form of recover; never sent.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicRecoverAsyncFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicRecoverAsyncFrame(uint16_t channel, bool requeue) : BasicFrame(channel, 1), _bits(requeue) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicRecoverAsyncFrame(ReceivedFrame &frame) : BasicFrame(frame) { _bits = BooleanSet(frame); }

    uint16_t methodID() const override { return 100; }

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
