#pragma once
// basic.cancel-ok: the consumer is ended.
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

class BasicCancelOKFrame : public BasicFrame
{
public:
    // The frame to write on channel.
    BasicCancelOKFrame(uint16_t channel, std::string_view consumerTag)
        : BasicFrame(channel, Wire::shortStringSize(consumerTag)), _consumerTag(consumerTag)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit BasicCancelOKFrame(ReceivedFrame &frame) : BasicFrame(frame)
    {
        _consumerTag = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 31; }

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
