#pragma once
// Base of the connection methods: fixes class id 10; they always go out on
// channel 0. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class ConnectionFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 10; }

protected:
    explicit ConnectionFrame(uint32_t size) : MethodFrame(0, size) {}
    explicit ConnectionFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
