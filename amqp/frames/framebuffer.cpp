#include "amqp/frames/framebuffer.h"
#include <endian.h>
#include <cstdint>

namespace AMQP
{

FrameBuffer::FrameBuffer(const Buffer &received) : _received(received), _size(0)
{
    // too short for a header: nothing is read at all
    size_t available = received.size();
    if (available < 7) return;
    uint32_t payloadSize;
    received.copy(3, sizeof payloadSize, &payloadSize);
    size_t frame = size_t(be32toh(payloadSize)) + 7;
    _size = frame < available ? frame : available;
}

} // namespace AMQP
