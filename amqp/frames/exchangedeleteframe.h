#pragma once
// exchange.delete: removes an exchange.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/exchangeframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ExchangeDeleteFrame : public ExchangeFrame
{
public:
    // The frame to write on channel.
    ExchangeDeleteFrame(uint16_t channel, std::string_view name, bool ifUnused, bool noWait)
        : ExchangeFrame(channel, 3 + Wire::shortStringSize(name)), _name(name), _bits(ifUnused, noWait)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ExchangeDeleteFrame(ReceivedFrame &frame) : ExchangeFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 20; }
    bool synchronous() const override { return !noWait(); }

    const std::string &name() const { return _name; }
    bool ifUnused() const { return _bits.get(0); }
    bool noWait() const { return _bits.get(1); }

    void fill(OutBuffer &buffer) const override
    {
        ExchangeFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        _bits.fill(buffer);
    }

private:
    std::string _name;
    BooleanSet _bits;
};

} // namespace AMQP
