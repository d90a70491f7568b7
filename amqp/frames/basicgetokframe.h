#pragma once
// basic.get-ok: the message asked for; its content header and body follow.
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

class BasicGetOKFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicGetOKFrame(uint16_t channel, uint64_t deliveryTag, bool redelivered, std::string_view exchange,
                    std::string_view routingKey, uint32_t messageCount)
        : BasicFrame(channel, 13 + Wire::shortStringSize(exchange) + Wire::shortStringSize(routingKey)),
          _deliveryTag(deliveryTag), _bits(redelivered), _exchange(exchange), _routingKey(routingKey),
          _messageCount(messageCount)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicGetOKFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _deliveryTag = frame.nextUint64();
        _bits = BooleanSet(frame);
        _exchange = Wire::nextShortString(frame);
        _routingKey = Wire::nextShortString(frame);
        _messageCount = frame.nextUint32();
    }

    uint16_t methodID() const override { return 71; }

    uint64_t deliveryTag() const { return _deliveryTag; }
    bool redelivered() const { return _bits.get(0); }
    const std::string &exchange() const { return _exchange; }
    const std::string &routingKey() const { return _routingKey; }
    uint32_t messageCount() const { return _messageCount; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        buffer.add(_deliveryTag);
        _bits.fill(buffer);
        Wire::addShortString(buffer, _exchange);
        Wire::addShortString(buffer, _routingKey);
        buffer.add(_messageCount);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint64_t _deliveryTag = 0;
    BooleanSet _bits;
    std::string _exchange;
    std::string _routingKey;
    uint32_t _messageCount = 0;
};

} // namespace AMQP
