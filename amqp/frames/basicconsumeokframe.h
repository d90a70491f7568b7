#pragma once
// basic.consume-ok: the consumer runs under the tag the broker gives.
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

class BasicConsumeOKFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicConsumeOKFrame(uint16_t channel, std::string_view consumerTag)
        : BasicFrame(channel, Wire::shortStringSize(consumerTag)), _consumerTag(consumerTag)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicConsumeOKFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _consumerTag = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 21; }

    const std::string &consumerTag() const { return _consumerTag; }

    void fill(OutBuffer &buffer) const override
    {
        BasicFrame::fill(buffer);
        Wire::addShortString(buffer, _consumerTag);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    std::string _consumerTag;
};

} // namespace AMQP
