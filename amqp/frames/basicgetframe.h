#pragma once
// basic.get: asks for one message of a queue.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicGetFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicGetFrame(uint16_t channel, std::string_view queue, bool noAck)
        : BasicFrame(channel, 3 + Wire::shortStringSize(queue)), _queue(queue), _bits(noAck)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicGetFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        frame.nextUint16(); // reserved
        _queue = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 70; }

    const std::string &queue() const { return _queue; }
    bool noAck() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _queue);
        _bits.fill(buffer);
    }

private:
    std::string _queue;
    BooleanSet _bits;
};

} // namespace AMQP
