#pragma once
// tx.rollback: abandons the current transaction.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/transactionframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class TransactionRollbackFrame : public TransactionFrame
{
public:
    // The frame to write on channel.
    explicit TransactionRollbackFrame(uint16_t channel) : TransactionFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit TransactionRollbackFrame(ReceivedFrame &frame) : TransactionFrame(frame) {}

    uint16_t methodID() const override { return 30; }
};

} // namespace AMQP
