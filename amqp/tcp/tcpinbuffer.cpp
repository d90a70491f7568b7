/*
 * Keeps unparsed bytes at the front of one malloc block: reads append after them, and shrink moves
 * the remainder down.
 */
#include "amqp/tcp/tcpinbuffer.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace AMQP
{

// malloc(0) may return null, which would pass for exhausted memory.
TcpInBuffer::TcpInBuffer(size_t capacity) : ByteBuffer(static_cast<char *>(malloc(std::max<size_t>(capacity, 1))), 0)
{
    if (_data == nullptr) throw std::bad_alloc();
}

TcpInBuffer &TcpInBuffer::operator=(TcpInBuffer &&other) noexcept
{
    ByteBuffer::operator=(std::move(other));
    return *this;
}

TcpInBuffer::~TcpInBuffer()
{
    free(block());
}

ssize_t TcpInBuffer::receivefrom(int fd, size_t limit)
{
    if (limit <= _size)
    {
        // no room: nothing is read, and that is no end of stream
        errno = EAGAIN;
        return -1;
    }
    ssize_t result = read(fd, block() + _size, limit - _size);
    if (result > 0) _size += size_t(result);
    return result;
}

void TcpInBuffer::shrink(size_t size)
{
    size = std::min(size, _size);
    // With 10 bytes held, shrink(4) moves the last 6 to the front.
    if (size < _size) memmove(block(), _data + size, _size - size);
    _size -= size;
}

void TcpInBuffer::reallocate(size_t capacity)
{
    capacity = std::max({capacity, _size, size_t(1)});
    void *data = realloc(block(), capacity);
    // On failure realloc leaves the old block intact, and _data still points to it.
    if (data == nullptr) throw std::bad_alloc();
    _data = static_cast<char *>(data);
}

} // namespace AMQP
