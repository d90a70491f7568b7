/*
 * Supplies the cursor's bounded sub-blocks, its range error and its floating-point reads, which go
 * through the integer reads to get host byte order.
 */
#include "amqp/inbuffer.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

InBuffer::InBuffer(const Buffer &buffer, size_t offset, size_t end)
    : _buffer(buffer), _data(buffer.data(0, end)), _offset(offset), _end(end)
{}

void InBuffer::outOfRange()
{
    throw ProtocolException("frame out of range");
}

InBuffer InBuffer::nextBlock(size_t size)
{
    require(size);
    // Offsets stay absolute in the buffer: at offset 10, a size of 4 gives a block over 10 to 14.
    InBuffer block(_buffer, _offset, _offset + size);
    _offset += size;
    return block;
}

float InBuffer::nextFloat()
{
    uint32_t bits = nextUint32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double InBuffer::nextDouble()
{
    uint64_t bits = nextUint64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace AMQP
