#pragma once
// A method frame: class id and method id, then the method's arguments.
// Same thread as its connection.
#include <cstdint>
#include "amqp/frames/extframe.h"

namespace AMQP
{

class MethodFrame : public ExtFrame
{
public:
    virtual uint16_t classID() const = 0;
    virtual uint16_t methodID() const = 0;

    uint8_t type() const override { return 1; }
    bool synchronous() const override { return true; }

    // Writes the envelope header, class id and method id.
    void fill(OutBuffer &buffer) const override;

    // Throws ProtocolException "unimplemented frame type 1 class C method M":
    // the method is one that only a client sends.
    bool process(FrameProcessor *processor) override;

protected:
    // size is that of the arguments; the ids add 4 octets to the payload.
    MethodFrame(uint16_t channel, uint32_t size) : ExtFrame(channel, size + 4) {}
    explicit MethodFrame(const ReceivedFrame &frame) : ExtFrame(frame) {}
};

} // namespace AMQP
