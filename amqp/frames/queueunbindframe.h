#pragma once
// queue.unbind: removes a binding of a queue.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class QueueUnbindFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueUnbindFrame(uint16_t channel, std::string_view name, std::string_view exchange, std::string_view routingKey,
                     const Table &arguments)
        : QueueFrame(channel, 2 + Wire::shortStringSize(name) + Wire::shortStringSize(exchange) +
                                  Wire::shortStringSize(routingKey) + uint32_t(arguments.size())),
          _name(name), _exchange(exchange), _routingKey(routingKey), _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueUnbindFrame(ReceivedFrame &frame) : QueueFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _exchange = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 50; }

    const std::string &name() const { return _name; }
    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
        _arguments.fill(buffer);
    }

private:
    std::string _name;
    std::string _exchange;
    std::string _routingKey;
    Table _arguments;
};

} // namespace AMQP
