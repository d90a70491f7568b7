#pragma once
// The heartbeat: channel 0, empty payload. A received one may carry a payload,
// which is skipped. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/extframe.h"
#include "amqp/frames/frameprocessor.h"

namespace AMQP
{

class HeartbeatFrame : public ExtFrame
{
public:
    HeartbeatFrame() : ExtFrame(0, 0) {}
    explicit HeartbeatFrame(const ReceivedFrame &frame) : ExtFrame(frame) {}

    uint8_t type() const override { return 8; }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }
};

} // namespace AMQP
