#pragma once
// Base of the exchange methods: fixes class id 40. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class ExchangeFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 40; }

protected:
    ExchangeFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit ExchangeFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
