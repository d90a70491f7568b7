#pragma once
// tx.select-ok: the channel is in transaction mode.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/transactionframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class TransactionSelectOKFrame : public TransactionFrame
{
public:
    // The frame to write on channel.
    explicit TransactionSelectOKFrame(uint16_t channel) : TransactionFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit TransactionSelectOKFrame(ReceivedFrame &frame) : TransactionFrame(frame) {}

    uint16_t methodID() const override { return 11; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
