#pragma once
// queue.declare: declares a queue.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class QueueDeclareFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueDeclareFrame(uint16_t channel, std::string_view name, bool passive, bool durable, bool exclusive,
                      bool autoDelete, bool noWait, const Table &arguments)
        : QueueFrame(channel, 3 + Wire::shortStringSize(name) + uint32_t(arguments.size())), _name(name),
          _bits(passive, durable, exclusive, autoDelete, noWait), _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueDeclareFrame(ReceivedFrame &frame) : QueueFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 10; }
    bool synchronous() const override { return !noWait(); }

    const std::string &name() const { return _name; }
    bool passive() const { return _bits.get(0); }
    bool durable() const { return _bits.get(1); }
    bool exclusive() const { return _bits.get(2); }
    bool autoDelete() const { return _bits.get(3); }
    bool noWait() const { return _bits.get(4); }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        _bits.fill(buffer);
        _arguments.fill(buffer);
    }

private:
    std::string _name;
    BooleanSet _bits;
    Table _arguments;
};

} // namespace AMQP
