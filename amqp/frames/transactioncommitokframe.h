#pragma once
// tx.commit-ok: the transaction is committed.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/transactionframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class TransactionCommitOKFrame : public TransactionFrame
{
public:
    // The frame to write on channel.
    explicit TransactionCommitOKFrame(uint16_t channel) : TransactionFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit TransactionCommitOKFrame(ReceivedFrame &frame) : TransactionFrame(frame) {}

    uint16_t methodID() const override { return 21; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
