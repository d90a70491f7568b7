/*
 * Carries the exchange.declare arguments both ways: one constructor computes the payload size from
 * the values to send, the other decodes them from a received payload in wire order. The envelope
 * header announces that size before the arguments follow, so fill() has to write exactly the
 * octets that the sending constructor counted. process() is not overridden, so calling it on this
 * frame ends in the throw of MethodFrame.
 */
#pragma once
// exchange.declare: declares an exchange.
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

class ExchangeDeclareFrame : public ExchangeFrame
{
public:
    // The frame to write on channel.
    ExchangeDeclareFrame(uint16_t channel, std::string_view name, std::string_view exchangeType, bool passive,
                         bool durable, bool autoDelete, bool internal, bool noWait, const Table &arguments)
        : ExchangeFrame(channel, 3 + Wire::shortStringSize(name) + Wire::shortStringSize(exchangeType) +
                                     uint32_t(arguments.size())),
          _name(name), _exchangeType(exchangeType), _bits(passive, durable, autoDelete, internal, noWait),
          _arguments(arguments)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ExchangeDeclareFrame(ReceivedFrame &frame) : ExchangeFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _exchangeType = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
        _arguments = Table(frame);
    }

    uint16_t methodID() const override { return 10; }
    // With noWait set no declare-ok comes back, so the channel must not hold back later frames for
    // one.
    bool synchronous() const override { return !noWait(); }

    const std::string &name() const { return _name; }
    const std::string &exchangeType() const { return _exchangeType; }
    bool passive() const { return _bits.get(0); }
    bool durable() const { return _bits.get(1); }
    bool autoDelete() const { return _bits.get(2); }
    bool internal() const { return _bits.get(3); }
    bool noWait() const { return _bits.get(4); }
    const Table &arguments() const { return _arguments; }

    void fill(OutBuffer &buffer) const override
    {
        // For name "logs", type "fanout" and an empty table the arguments take 2 + 5 + 7 + 1 + 4 =
        // 19 octets.
        ExchangeFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        Wire::addShortString(buffer, _exchangeType);
        _bits.fill(buffer);
        _arguments.fill(buffer);
    }

private:
    std::string _name;
    std::string _exchangeType;
    // Bit positions follow the argument order in the sending constructor, and the getters rely on
    // it: passive is 0, noWait is 4.
    BooleanSet _bits;
    Table _arguments;
};

} // namespace AMQP
