#pragma once
// tx.commit: commits the current transaction.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/transactionframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class TransactionCommitFrame : public TransactionFrame
{
public:
    // The frame to write on channel.
    explicit TransactionCommitFrame(uint16_t channel) : TransactionFrame(channel, 0) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit TransactionCommitFrame(ReceivedFrame &frame) : TransactionFrame(frame) {}

    uint16_t methodID() const override { return 20; }
};

} // namespace AMQP
