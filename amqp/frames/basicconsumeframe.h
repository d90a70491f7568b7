#pragma once
// basic.consume: starts a consumer on a queue.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class BasicConsumeFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicConsumeFrame(uint16_t channel, std::string_view queue, std::string_view consumerTag, bool noLocal, bool noAck,
                      bool exclusive, bool noWait, const Table &arguments)
        : BasicFrame(channel, 3 + Wire::shortStringSize(queue) + Wire::shortStringSize(consumerTag) +
                                  uint32_t(arguments.size())),
          _queue(queue), _consumerTag(consumerTag), _bits(noLocal, noAck, exclusive, noWait), _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicConsumeFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        frame.nextUint16(); // reserved
        _queue = Wire::nextShortString(frame);
        _consumerTag = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 20; }
    bool synchronous() const override { return !noWait(); }

    const std::string &queue() const { return _queue; }
    const std::string &consumerTag() const { return _consumerTag; }
    bool noLocal() const { return _bits.get(0); }
    bool noAck() const { return _bits.get(1); }
    bool exclusive() const { return _bits.get(2); }
    bool noWait() const { return _bits.get(3); }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _queue);
        Wire::addShortString(buffer, _consumerTag);
        _bits.fill(buffer);
        _arguments.fill(buffer);
    }

private:
    std::string _queue;
    std::string _consumerTag;
    BooleanSet _bits;
    Table _arguments;
};

} // namespace AMQP
