#pragma once
// A content body frame: one slice of a message body. The octets are not owned:
// they must outlive the frame (the sender's envelope, or the received bytes
// while the frame is handled). Same thread as its connection.
#include <cstdint>
#include <memory>
#include "amqp/frames/extframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BodyFrame : public ExtFrame
{
public:
    // The frame to write on channel: size octets from payload.
    BodyFrame(uint16_t channel, const char *payload, uint32_t size) : ExtFrame(channel, size), _payload(payload) {}
    // The same, with owner (not copied: it must outlive the frame) keeping the payload alive, so
    // that the payload may be passed on by reference; an empty owner is the frame above.
    BodyFrame(uint16_t channel, const char *payload, uint32_t size, const std::shared_ptr<const void> &owner)
        : ExtFrame(channel, size), _payload(payload), _owner(owner ? &owner : nullptr)
    {}

    // Refers to the whole payload of a received frame, without copying it.
    explicit BodyFrame(ReceivedFrame &frame) : ExtFrame(frame), _payload(frame.nextData(frame.payloadSize())) {}

    uint8_t type() const override { return 3; }
    const char *payload() const { return _payload; }

    void fill(OutBuffer &buffer) const override
    {
        ExtFrame::fill(buffer);
        if (_owner)
            buffer.appendShared(_payload, payloadSize(), *_owner);
        else
            buffer.add(_payload, payloadSize());
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    const char *_payload;
    const std::shared_ptr<const void> *_owner = nullptr; // not owned
};

} // namespace AMQP
