#pragma once
// Base of the transaction methods: fixes class id 90. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class TransactionFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 90; }

protected:
    TransactionFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit TransactionFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
