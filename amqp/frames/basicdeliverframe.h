#pragma once
// basic.deliver: a message for a consumer; its content header and body follow.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/basicframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicDeliverFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicDeliverFrame(uint16_t channel, std::string_view consumerTag, uint64_t deliveryTag, bool redelivered,
                      std::string_view exchange, std::string_view routingKey)
        : BasicFrame(channel, 9 + Wire::shortStringSize(consumerTag) + Wire::shortStringSize(exchange) +
                                  Wire::shortStringSize(routingKey)),
          _consumerTag(consumerTag), _deliveryTag(deliveryTag), _bits(redelivered), _exchange(exchange),
          _routingKey(routingKey)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicDeliverFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _consumerTag = Wire::nextShortString(frame);
        _deliveryTag = frame.nextUint64();
        _bits = BooleanSet(frame);
        _exchange = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 60; }

    const std::string &consumerTag() const { return _consumerTag; }
    uint64_t deliveryTag() const { return _deliveryTag; }
    bool redelivered() const { return _bits.get(0); }
    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        Wire::addShortString(buffer, _consumerTag);
        buffer.add(_deliveryTag);
        _bits.fill(buffer);
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    std::string _consumerTag;
    uint64_t _deliveryTag = 0;
    BooleanSet _bits;
    std::string _exchange;
    std::string _routingKey;
};

} // namespace AMQP
