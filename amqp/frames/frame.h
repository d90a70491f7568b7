#pragma once
// Base of every frame the library writes or reads: its size on the wire, how it
// writes itself, and the flags by which the connection decides when it may go out.
// Frames are short-lived and belong to the thread of their connection.
#include <cstdint>

namespace AMQP
{

class OutBuffer;
class FrameProcessor;

class Frame
{
public:
    virtual ~Frame() = default;

    // Octets on the wire, the end octet included; never wraps.
    virtual uint64_t totalSize() const = 0;

    // Writes the frame up to its end octet; the buffer adds that octet when
    // needsSeparator() is true.
    virtual void fill(OutBuffer &buffer) const = 0;

    virtual bool partOfHandshake() const { return false; }
    virtual bool partOfShutdown() const { return false; }
    virtual bool needsSeparator() const { return true; }

    // Whether the channel holds back its later frames until the reply arrives.
    virtual bool synchronous() const { return false; }

    // Acts on a received frame through processor and returns whether it was
    // handled; throws ProtocolException for a frame that is not taken on receipt.
    virtual bool process(FrameProcessor *processor);
};

} // namespace AMQP
