#pragma once
// channel.close: either side closes a channel, with a reply code and text.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/channelframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ChannelCloseFrame : public ChannelFrame
{
public:
    // The frame to write on channel.
    ChannelCloseFrame(uint16_t channel, uint16_t code, std::string_view text, uint16_t failingClass,
                      uint16_t failingMethod)
        : ChannelFrame(channel, 6 + Wire::shortStringSize(text)), _code(code), _text(text), _failingClass(failingClass),
          _failingMethod(failingMethod)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ChannelCloseFrame(ReceivedFrame &frame) : ChannelFrame(frame)
    {
        _code = frame.nextUint16();
        _text = Wire::nextShortString(frame);
        _failingClass = frame.nextUint16();
        _failingMethod = frame.nextUint16();
    }

    uint16_t methodID() const override { return 40; }

    uint16_t code() const { return _code; }
    const std::string &text() const { return _text; }
    uint16_t failingClass() const { return _failingClass; }
    uint16_t failingMethod() const { return _failingMethod; }

    void fill(OutBuffer &buffer) const override
    {
        ChannelFrame::fill(buffer);
        buffer.add(_code);
        Wire::addShortString(buffer, _text);
        buffer.add(_failingClass);
        buffer.add(_failingMethod);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint16_t _code = 0;
    std::string _text;
    uint16_t _failingClass = 0;
    uint16_t _failingMethod = 0;
};

} // namespace AMQP
