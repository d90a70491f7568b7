#pragma once
// Read cursor over a Buffer: every read is bounded by that buffer's size and
// raises ProtocolException "frame out of range" instead of passing it.
// Used by one thread for one decoding pass.
#include <cstddef>
#include <cstdint>
#include <limits>
#include "amqp/buffer.h"

namespace AMQP
{

class InBuffer
{
public:
    // Reads buffer (not owned, must outlive the cursor) from offset 0.
    explicit InBuffer(const Buffer &buffer) : _buffer(buffer) {}
    virtual ~InBuffer() = default;

    // Each read throws ProtocolException "frame out of range" when fewer
    // octets are left than it takes; the offset then stays where it was.
    uint8_t nextUint8();
    int8_t nextInt8();
    uint16_t nextUint16();
    int16_t nextInt16();
    uint32_t nextUint32();
    int32_t nextInt32();
    uint64_t nextUint64();
    int64_t nextInt64();
    float nextFloat();
    double nextDouble();

    // Pointer to the next size octets, not copied; valid as long as the buffer.
    const char *nextData(size_t size);

    // A cursor over the next size octets alone, for a block (a table, an
    // array) that must not read past its own byte count; this cursor moves
    // past them. Throws ProtocolException "frame out of range" when fewer
    // than size octets are left.
    InBuffer nextBlock(size_t size);

    // The buffer read, the offset of the next unread octet, and the octets left.
    const Buffer &buffer() const { return _buffer; }
    size_t offset() const { return _offset; }
    size_t available() const;

private:
    friend class BufferCheck;

    InBuffer(const Buffer &buffer, size_t offset, size_t end) : _buffer(buffer), _offset(offset), _end(end) {}

    const Buffer &_buffer;
    size_t _offset = 0;
    size_t _end = std::numeric_limits<size_t>::max(); // reads stop here too
};

} // namespace AMQP
