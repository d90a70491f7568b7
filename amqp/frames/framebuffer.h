#pragma once
// The octets of one received frame, header and payload, within the received
// bytes: reads through it stop before the end octet, so nothing read for this
// frame reaches into the next one. Its size is fixed at construction, since
// every read asks for it. Same thread as the received bytes it views.
#include <cstddef>
#include "amqp/buffer.h"

namespace AMQP
{

class FrameBuffer : public Buffer
{
public:
    // Views the frame at the start of received (not owned, must outlive this).
    explicit FrameBuffer(const Buffer &received);

    size_t size() const override { return _size; }
    char byte(size_t pos) const override { return _received.byte(pos); }
    const char *data(size_t pos, size_t size) const override { return _received.data(pos, size); }
    void *copy(size_t pos, size_t size, void *output) const override { return _received.copy(pos, size, output); }

private:
    const Buffer &_received;
    size_t _size;
};

} // namespace AMQP
