#pragma once
// basic.publish: a message follows as a content header and body frames.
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

class BasicPublishFrame : public BasicFrame
{
public:
    // The frame to write on channel; it refers to the caller's names, which outlive it.
    BasicPublishFrame(uint16_t channel, std::string_view exchange, std::string_view routingKey, bool mandatory,
                      bool immediate)
        : BasicFrame(channel, 3 + Wire::shortStringSize(exchange) + Wire::shortStringSize(routingKey)),
          _exchange(exchange), _routingKey(routingKey), _bits(mandatory, immediate)
    {}

    // Reads the arguments of a received frame, keeping copies; throws ProtocolException when they pass its payload.
    explicit BasicPublishFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        frame.nextUint16(); // reserved
        _ownExchange = Wire::nextShortString(frame);
        _ownRoutingKey = Wire::nextShortString(frame);
        _exchange = _ownExchange;
        _routingKey = _ownRoutingKey;
        _bits = BooleanSet(frame);
    }

    // A copy owns its names, whatever the original referred to.
    BasicPublishFrame(const BasicPublishFrame &that)
        : BasicFrame(that), _ownExchange(that._exchange), _ownRoutingKey(that._routingKey), _exchange(_ownExchange),
          _routingKey(_ownRoutingKey), _bits(that._bits)
    {}
    BasicPublishFrame &operator=(const BasicPublishFrame &) = delete;

    uint16_t methodID() const override { return 40; }
    bool synchronous() const override { return false; }

    std::string_view exchange() const { return _exchange; }
    std::string_view routingKey() const { return _routingKey; }
    bool mandatory() const { return _bits.get(0); }
    bool immediate() const { return _bits.get(1); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
        _bits.fill(buffer);
    }

private:
    // a publish copies no names: one frame per message, written at once
    std::string _ownExchange;
    std::string _ownRoutingKey;
    std::string_view _exchange;
    std::string_view _routingKey;
    BooleanSet _bits;
};

} // namespace AMQP
