#pragma once
// One frame as it lies in the received bytes, read in place: the envelope is
// read and checked at construction, and every later read is bounded to this
// frame's payload, so an argument can never reach into the frame that follows.
// Owns no bytes: the received buffer must stay unchanged while the frame is
// processed. Used on the thread that drives the connection.
#include <cstddef>
#include <cstdint>
#include "amqp/buffer.h"
#include "amqp/frames/framebuffer.h"
#include "amqp/inbuffer.h"

namespace AMQP
{

class FrameProcessor;

class ReceivedFrame : private FrameBuffer, public InBuffer
{
public:
    // Reads the envelope at the start of buffer. max is the negotiated maximum
    // frame size, 0 for none. Throws ProtocolException "frame size exceeded"
    // when the payload cannot fit in max, and "invalid end of frame marker"
    // when a complete frame does not end in 0xCE.
    ReceivedFrame(const Buffer &buffer, uint32_t max);

    // At least the 7 octets of the envelope header are there.
    bool header() const { return _received.size() >= 7; }

    // The whole frame, end octet included, is there.
    bool complete() const { return header() && _received.size() >= totalSize(); }

    // Payload size + 8, computed in 64 bits.
    uint64_t totalSize() const { return uint64_t(_payloadSize) + 8; }

    uint8_t type() const { return _type; }
    uint16_t channel() const { return _channel; }
    uint32_t payloadSize() const { return _payloadSize; }

    // Decodes the frame that type, class id and method id select and calls its
    // process with processor; returns what that returned. Throws
    // ProtocolException for an unknown or refused frame and for arguments that
    // pass the payload.
    bool process(FrameProcessor *processor);

private:
    bool processMethod(FrameProcessor *processor);
    bool processHeader(FrameProcessor *processor);
    bool processConnection(FrameProcessor *processor);
    bool processChannel(FrameProcessor *processor);
    bool processExchange(FrameProcessor *processor);
    bool processQueue(FrameProcessor *processor);
    bool processBasic(FrameProcessor *processor);
    bool processConfirm(FrameProcessor *processor);
    bool processTransaction(FrameProcessor *processor);

    const Buffer &_received; // not owned
    uint8_t _type = 0;
    uint16_t _channel = 0;
    uint32_t _payloadSize = 0;
};

} // namespace AMQP
