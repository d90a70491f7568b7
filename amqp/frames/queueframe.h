#pragma once
// Base of the queue methods: fixes class id 50. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class QueueFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 50; }

protected:
    QueueFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit QueueFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
