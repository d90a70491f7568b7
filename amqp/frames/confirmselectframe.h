#pragma once
// confirm.select: puts the channel in confirm mode.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/confirmframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConfirmSelectFrame : public ConfirmFrame
{
public:
    // The frame to write on channel.
    ConfirmSelectFrame(uint16_t channel, bool noWait) : ConfirmFrame(channel, 1), _bits(noWait) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConfirmSelectFrame(ReceivedFrame &frame) : ConfirmFrame(frame) { _bits = BooleanSet(frame); }

    uint16_t methodID() const override { return 10; }

    bool noWait() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        ConfirmFrame::fill(buffer);
        _bits.fill(buffer);
    }

private:
    BooleanSet _bits;
};

} // namespace AMQP
