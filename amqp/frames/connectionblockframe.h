#pragma once
// connection.blocked: the broker stops taking publishes on this connection.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionBlockFrame : public ConnectionFrame
{
public:
    // The frame to write.
    explicit ConnectionBlockFrame(std::string_view reason)
        : ConnectionFrame(Wire::shortStringSize(reason)), _reason(reason)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionBlockFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _reason = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 60; }

    const std::string &reason() const { return _reason; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        Wire::addShortString(buffer, _reason);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    std::string _reason;
};

} // namespace AMQP
