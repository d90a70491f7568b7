#pragma once
// exchange.bind: binds one exchange to another.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/exchangeframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class ExchangeBindFrame : public ExchangeFrame
{
public:
    // The frame to write on channel.
    ExchangeBindFrame(uint16_t channel, std::string_view destination, std::string_view source,
                      std::string_view routingKey, bool noWait, const Table &arguments)
        : ExchangeFrame(channel, 3 + Wire::shortStringSize(destination) + Wire::shortStringSize(source) +
                                     Wire::shortStringSize(routingKey) + uint32_t(arguments.size())),
          _destination(destination), _source(source), _routingKey(routingKey), _bits(noWait), _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ExchangeBindFrame(ReceivedFrame &frame) : ExchangeFrame(frame)
    {
        frame.nextUint16(); // reserved
        _destination = Wire::nextShortString(frame);
        _source = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 30; }
    bool synchronous() const override { return !noWait(); }

    const std::string &destination() const { return _destination; }
    const std::string &source() const { return _source; }
    const std::string &routingKey() const { return _routingKey; }
    bool noWait() const { return _bits.get(0); }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        ExchangeFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _destination);
        Wire::addShortString(buffer, _source);
        Wire::addShortString(buffer, _routingKey);
        _bits.fill(buffer);
        _arguments.fill(buffer);
    }

private:
    std::string _destination;
    std::string _source;
    std::string _routingKey;
    BooleanSet _bits;
    Table _arguments;
};

} // namespace AMQP
