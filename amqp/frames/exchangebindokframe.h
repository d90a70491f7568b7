#pragma once
// exchange.bind-ok: the exchanges are bound.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/exchangeframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ExchangeBindOKFrame : public ExchangeFrame
{
public:
    // The frame to write on channel.
    explicit ExchangeBindOKFrame(uint16_t channel) : ExchangeFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ExchangeBindOKFrame(ReceivedFrame &frame) : ExchangeFrame(frame) {}

    uint16_t methodID() const override { return 31; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
