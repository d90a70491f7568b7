#pragma once
// Read cursor over a Buffer: every read is bounded by that buffer's size and
// raises ProtocolException "frame out of range" instead of passing it.
// Used by one thread for one decoding pass, during which the buffer's octets
// and size stay as they were at construction.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include "amqp/buffer.h"

namespace AMQP
{

class InBuffer
{
public:
    // Reads buffer (not owned, must outlive the cursor) from offset 0.
    explicit InBuffer(const Buffer &buffer) : InBuffer(buffer, 0, buffer.size()) {}
    virtual ~InBuffer() = default;

    // Each read throws ProtocolException "frame out of range" when fewer
    // octets are left than it takes; the offset then stays where it was.
    uint8_t nextUint8()
    {
        require(1);
        return static_cast<uint8_t>(_data[_offset++]);
    }
    int8_t nextInt8() { return static_cast<int8_t>(nextUint8()); }
    uint16_t nextUint16() { return be16toh(next<uint16_t>()); }
    int16_t nextInt16() { return static_cast<int16_t>(nextUint16()); }
    uint32_t nextUint32() { return be32toh(next<uint32_t>()); }
    int32_t nextInt32() { return static_cast<int32_t>(nextUint32()); }
    uint64_t nextUint64() { return be64toh(next<uint64_t>()); }
    int64_t nextInt64() { return static_cast<int64_t>(nextUint64()); }
    float nextFloat();
    double nextDouble();

    // Pointer to the next size octets, not copied; valid as long as the buffer.
    const char *nextData(size_t size)
    {
        require(size);
        const char *data = _data + _offset;
        _offset += size;
        return data;
    }

    // A cursor over the next size octets alone, for a block (a table, an
    // array) that must not read past its own byte count; this cursor moves
    // past them. Throws ProtocolException "frame out of range" when fewer
    // than size octets are left.
    InBuffer nextBlock(size_t size);

    // The buffer read, the offset of the next unread octet, and the octets left.
    const Buffer &buffer() const { return _buffer; }
    size_t offset() const { return _offset; }
    size_t available() const { return _end - _offset; }

private:
    // end is at most the buffer's size
    InBuffer(const Buffer &buffer, size_t offset, size_t end);

    // compared against what is left, so that a huge size cannot wrap a sum
    void require(size_t size) const
    {
        if (size > _end - _offset) outOfRange();
    }
    [[noreturn]] static void outOfRange();

    // the octets in network order, after the check; the offset moves only past a read that succeeded
    template <typename Word>
    Word next()
    {
        require(sizeof(Word));
        Word value;
        std::memcpy(&value, _data + _offset, sizeof value);
        _offset += sizeof value;
        return value;
    }

    const Buffer &_buffer;
    const char *_data; // the buffer's octets, contiguous as every Buffer's are
    size_t _offset;
    size_t _end; // reads stop here
};

} // namespace AMQP
