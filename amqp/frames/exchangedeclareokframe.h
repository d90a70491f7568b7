#pragma once
// exchange.declare-ok: the exchange is declared.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/exchangeframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ExchangeDeclareOKFrame : public ExchangeFrame
{
public:
    // The frame to write on channel.
    explicit ExchangeDeclareOKFrame(uint16_t channel) : ExchangeFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ExchangeDeclareOKFrame(ReceivedFrame &frame) : ExchangeFrame(frame) {}

    uint16_t methodID() const override { return 11; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
