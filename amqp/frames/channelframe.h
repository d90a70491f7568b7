#pragma once
// Base of the channel methods: fixes class id 20. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/methodframe.h"

namespace AMQP
{

class ChannelFrame : public MethodFrame
{
public:
    uint16_t classID() const override { return 20; }

protected:
    ChannelFrame(uint16_t channel, uint32_t size) : MethodFrame(channel, size) {}
    explicit ChannelFrame(const ReceivedFrame &frame) : MethodFrame(frame) {}
};

} // namespace AMQP
