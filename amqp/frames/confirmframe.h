#pragma once
// Base of the confirm methods: fixes class id 85. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class ConfirmFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 85; }

protected:
    ConfirmFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit ConfirmFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
