#pragma once
// basic.cancel: ends a consumer; the broker sends it too when it cancels one.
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

class BasicCancelFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicCancelFrame(uint16_t channel, std::string_view consumerTag, bool noWait)
        : BasicFrame(channel, 1 + Wire::shortStringSize(consumerTag)), _consumerTag(consumerTag), _bits(noWait)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicCancelFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _consumerTag = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 30; }
    bool synchronous() const override { return !noWait(); }

    const std::string &consumerTag() const { return _consumerTag; }
    bool noWait() const { return _bits.get(0); }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        Wire::addShortString(buffer, _consumerTag);
        _bits.fill(buffer);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    std::string _consumerTag;
    BooleanSet _bits;
};

} // namespace AMQP
