#pragma once
// A frame inside the common envelope: type octet, channel, payload size, payload
// and end octet. Same thread as its connection.
#include <cstdint>
#include "amqp/frames/frame.h"

namespace AMQP
{

class ReceivedFrame;

class ExtFrame : public Frame
{
public:
    // The frame type octet.
    virtual uint8_t type() const = 0;

    uint16_t channel() const { return _channel; }
    uint32_t payloadSize() const { return _payloadSize; }
    static constexpr uint32_t headerSize() { return 7; }
    static constexpr uint32_t trailerSize() { return 1; }

    uint64_t totalSize() const override { return uint64_t(_payloadSize) + headerSize() + trailerSize(); }

    // Writes the 7-octet envelope header.
    void fill(OutBuffer &buffer) const override;

    // Throws ProtocolException "unimplemented frame type " + type.
    bool process(FrameProcessor *processor) override;

protected:
    ExtFrame(uint16_t channel, uint32_t payloadSize) : _channel(channel), _payloadSize(payloadSize) {}

    // Takes channel and payload size from a received envelope.
    explicit ExtFrame(const ReceivedFrame &frame);

private:
    uint16_t _channel;
    uint32_t _payloadSize;
};

} // namespace AMQP
