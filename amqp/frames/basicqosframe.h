#pragma once
// basic.qos: sets the prefetch limit.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicQosFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicQosFrame(uint16_t channel, int16_t prefetchCount, bool global)
        : BasicFrame(channel, 7), _prefetchSize(0), _prefetchCount(uint16_t(prefetchCount)), _bits(global)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicQosFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _prefetchSize = frame.nextUint32();
        _prefetchCount = frame.nextUint16();
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 10; }

    uint32_t prefetchSize() const { return _prefetchSize; }
    uint16_t prefetchCount() const { return _prefetchCount; }
    bool global() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(_prefetchSize);
        buffer.add(_prefetchCount);
        _bits.fill(buffer);
    }

private:
    uint32_t _prefetchSize = 0;
    uint16_t _prefetchCount = 0;
    BooleanSet _bits;
};

} // namespace AMQP
