#pragma once
// Guard of one read from an InBuffer: refuses a read that would pass the end
// of the buffer, and advances the cursor when the read has succeeded.
// Same thread as its InBuffer; lives on the stack for one read.
#include <cstddef>

namespace AMQP
{

class InBuffer;

class BufferCheck
{
public:
    // Throws ProtocolException "frame out of range" when buffer has fewer
    // than size octets left.
    BufferCheck(InBuffer &buffer, size_t size);

    // Advances the cursor by size, unless an exception is leaving the scope.
    virtual ~BufferCheck();

    BufferCheck(const BufferCheck &) = delete;
    BufferCheck &operator=(const BufferCheck &) = delete;

private:
    InBuffer &_buffer;
    size_t _size;
    int _exceptions;
};

} // namespace AMQP
