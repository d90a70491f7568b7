#pragma once
// Base of the basic methods: fixes class id 60. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class BasicFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 60; }

protected:
    BasicFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit BasicFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
