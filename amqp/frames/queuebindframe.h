#pragma once
// queue.bind: binds a queue to an exchange.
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

class QueueBindFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueBindFrame(uint16_t channel, std::string_view name, std::string_view exchange, std::string_view routingKey,
                   bool noWait, const Table &arguments)
        : QueueFrame(channel, 3 + Wire::shortStringSize(name) + Wire::shortStringSize(exchange) +
                                  Wire::shortStringSize(routingKey) + uint32_t(arguments.size())),
          _name(name), _exchange(exchange), _routingKey(routingKey), _bits(noWait), _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueBindFrame(ReceivedFrame &frame) : QueueFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _exchange = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 20; }
    bool synchronous() const override { return !noWait(); }

    const std::string &name() const { return _name; }
    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }
    bool noWait() const { return _bits.get(0); }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
        _bits.fill(buffer);
        _arguments.fill(buffer);
    }

private:
    std::string _name;
    std::string _exchange;
    std::string _routingKey;
    BooleanSet _bits;
    Table _arguments;
};

} // namespace AMQP
