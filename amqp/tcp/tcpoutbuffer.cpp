#include "amqp/tcp/tcpoutbuffer.h"
#include <sys/socket.h>
#include <sys/uio.h>

namespace AMQP
{

TcpOutBuffer::TcpOutBuffer(TcpOutBuffer &&other) noexcept
    : _queue(std::move(other._queue)), _skip(other._skip), _size(other._size)
{
    other._queue.clear();
    other._skip = 0;
    other._size = 0;
}

TcpOutBuffer &TcpOutBuffer::operator=(TcpOutBuffer &&other) noexcept
{
    if (this == &other) return *this;
    _queue = std::move(other._queue);
    _skip = other._skip;
    _size = other._size;
    other._queue.clear();
    other._skip = 0;
    other._size = 0;
    return *this;
}

void TcpOutBuffer::add(const char *data, size_t size)
{
    if (size == 0) return;
    _size += size;
    // small pieces share a block, so that many little frames cost no allocation each
    if (!_queue.empty() && size <= SmallPiece && _queue.back().size() + size <= _queue.back().capacity())
    {
        _queue.back().insert(_queue.back().end(), data, data + size);
        return;
    }
    _queue.emplace_back();
    if (size <= SmallPiece) _queue.back().reserve(BlockSize);
    _queue.back().insert(_queue.back().end(), data, data + size);
}

size_t TcpOutBuffer::front(const char *&data) const
{
    if (_queue.empty())
    {
        data = nullptr;
        return 0;
    }
    data = _queue.front().data() + _skip;
    return _queue.front().size() - _skip;
}

void TcpOutBuffer::shrink(size_t size)
{
    while (size > 0 && !_queue.empty())
    {
        size_t left = _queue.front().size() - _skip;
        if (size < left)
        {
            _skip += size;
            _size -= size;
            return;
        }
        size -= left;
        _size -= left;
        _skip = 0;
        _queue.pop_front();
    }
}

ssize_t TcpOutBuffer::sendto(int fd)
{
    ssize_t total = 0;
    bool first = true;
    while (_size > 0)
    {
        iovec pieces[64];
        size_t count = 0;
        for (auto it = _queue.begin(); it != _queue.end() && count < 64; ++it, ++count)
        {
            size_t offset = count == 0 ? _skip : 0;
            pieces[count].iov_base = const_cast<char *>(it->data() + offset);
            pieces[count].iov_len = it->size() - offset;
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = count;
        ssize_t result = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (result <= 0) return first ? result : total;
        first = false;
        shrink(size_t(result));
        total += result;
    }
    return total;
}

} // namespace AMQP
