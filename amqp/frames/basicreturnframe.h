#pragma once
// basic.return: the broker hands back a message it could not route.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/basicframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicReturnFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicReturnFrame(uint16_t channel, uint16_t code, std::string_view text, std::string_view exchange,
                     std::string_view routingKey)
        : BasicFrame(channel, 2 + Wire::shortStringSize(text) + Wire::shortStringSize(exchange) +
                                  Wire::shortStringSize(routingKey)),
          _code(code), _text(text), _exchange(exchange), _routingKey(routingKey)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicReturnFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _code = frame.nextUint16();
        _text = Wire::nextShortString(frame);
        _exchange = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 50; }

    uint16_t code() const { return _code; }
    const std::string &text() const { return _text; }
    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(_code);
        Wire::addShortString(buffer, _text);
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint16_t _code = 0;
    std::string _text;
    std::string _exchange;
    std::string _routingKey;
};

} // namespace AMQP
