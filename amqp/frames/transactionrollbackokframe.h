#pragma once
// tx.rollback-ok: the transaction is abandoned.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/transactionframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class TransactionRollbackOKFrame : public TransactionFrame
{
public:
    // The frame to write on channel.
    explicit TransactionRollbackOKFrame(uint16_t channel) : TransactionFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit TransactionRollbackOKFrame(ReceivedFrame &frame) : TransactionFrame(frame) {}

    uint16_t methodID() const override { return 31; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
