#include "amqp/copiedbuffer.h"
#include <cstring>

namespace AMQP
{

CopiedBuffer::CopiedBuffer(CopiedBuffer &&other) noexcept
    : _capacity(other._capacity), _storage(std::move(other._storage)), _size(other._size),
      _synchronous(other._synchronous)
{
    other._capacity = 0;
    other._size = 0;
}

CopiedBuffer &CopiedBuffer::operator=(CopiedBuffer &&other) noexcept
{
    if (this == &other) return *this;
    _capacity = other._capacity;
    _storage = std::move(other._storage);
    _size = other._size;
    _synchronous = other._synchronous;
    other._capacity = 0;
    other._size = 0;
    return *this;
}

void CopiedBuffer::append(const char *data, size_t size)
{
    // the frame's exact size is trusted; the test only keeps a lying frame
    // from writing past the allocation
    if (size > _capacity - _size) size = _capacity - _size;
    if (size == 0) return;
    std::memcpy(_storage.get() + _size, data, size);
    _size += size;
}

} // namespace AMQP
