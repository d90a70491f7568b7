#include "amqp/tcp/tcpinbuffer.h"
#include <algorithm>
#include <cstdlib>
#include <new>
#include <sys/ioctl.h>
#include <unistd.h>

namespace AMQP {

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

ssize_t TcpInBuffer::receivefrom(int fd, size_t expected)
{
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return -1;
    // at least one byte, so that an end of stream is seen
    size_t available = waiting > 0 ? size_t(waiting) : 1;
    if (expected <= _size) return 0;
    ssize_t result = read(fd, block() + _size, std::min(expected - _size, available));
    if (result > 0) _size += size_t(result);
    return result;
}

void TcpInBuffer::shrink(size_t size)
{
    size = std::min(size, _size);
    if (size < _size) memmove(block(), _data + size, _size - size);
    _size -= size;
}

void TcpInBuffer::reallocate(size_t capacity)
{
    capacity = std::max({capacity, _size, size_t(1)});
    void *data = realloc(block(), capacity);
    if (data == nullptr) throw std::bad_alloc();
    _data = static_cast<char *>(data);
}

} // namespace AMQP
