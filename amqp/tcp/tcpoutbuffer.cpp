/*
 * Queues unsent output and writes it in order. Added bytes go to the back, copied or by reference;
 * sendto gathers the front pieces into one system call and passes the count taken to shrink, which
 * releases finished pieces and keeps some of their blocks for reuse. _skip applies to the front
 * piece only, and _size must stay the sum of the piece sizes less _skip, since sendto loops until
 * it is 0.
 */
#include "amqp/tcp/tcpoutbuffer.h"
#include <sys/socket.h>
#include <sys/uio.h>

namespace AMQP
{

TcpOutBuffer::TcpOutBuffer(TcpOutBuffer &&other) noexcept
    : _queue(std::move(other._queue)), _spare(std::move(other._spare)), _skip(other._skip), _size(other._size)
{
    // The counters were copied, not moved, so they are zeroed to match the emptied queue; other
    // can then be filled again.
    other._queue.clear();
    other._spare.clear();
    other._skip = 0;
    other._size = 0;
}

TcpOutBuffer &TcpOutBuffer::operator=(TcpOutBuffer &&other) noexcept
{
    if (this == &other) return *this;
    _queue = std::move(other._queue);
    _spare = std::move(other._spare);
    _skip = other._skip;
    _size = other._size;
    other._queue.clear();
    other._spare.clear();
    other._skip = 0;
    other._size = 0;
    return *this;
}

std::vector<char> TcpOutBuffer::block(size_t capacity)
{
    // reused storage: no fresh pages to fault in and clear for every piece
    for (size_t i = _spare.size(); i-- > 0;)
    {
        if (_spare[i].capacity() < capacity) continue;
        std::vector<char> found = std::move(_spare[i]);
        _spare.erase(_spare.begin() + ptrdiff_t(i));
        return found;
    }
    std::vector<char> fresh;
    fresh.reserve(capacity);
    return fresh;
}

void TcpOutBuffer::add(const char *data, size_t size)
{
    if (size == 0) return;
    _size += size;
    // small pieces share a block, so that many little frames cost no allocation each
    if (!_queue.empty() && !_queue.back().owner && size <= SmallPiece &&
        _queue.back().block.size() + size <= _queue.back().block.capacity())
    {
        _queue.back().block.insert(_queue.back().block.end(), data, data + size);
        return;
    }
    _queue.emplace_back();
    // A 100-byte piece asks for 16384 bytes, leaving room for later ones to join; a 10000-byte
    // piece asks for just its own size.
    _queue.back().block = block(size <= SmallPiece ? BlockSize : size);
    _queue.back().block.insert(_queue.back().block.end(), data, data + size);
}

void TcpOutBuffer::add(const char *data, size_t size, const std::shared_ptr<const void> &owner)
{
    if (!owner || size <= SmallPiece) return add(data, size);
    _size += size;
    _queue.emplace_back();
    _queue.back().shared = data;
    _queue.back().sharedSize = size;
    _queue.back().owner = owner;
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
        Piece &piece = _queue.front();
        size_t left = piece.size() - _skip;
        // With pieces of 100 and 50 bytes and _skip at 30, shrink(90) drops the first (70 left)
        // and sets _skip to 20 in the second.
        if (size < left)
        {
            _skip += size;
            _size -= size;
            return;
        }
        size -= left;
        _size -= left;
        _skip = 0;
        // the owner lets go of the bytes here: the socket has taken them
        if (!piece.owner && piece.block.capacity() <= SpareCapacity && _spare.size() < SpareBlocks)
        {
            piece.block.clear();
            _spare.push_back(std::move(piece.block));
        }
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
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which by
        // default ends the process.
        ssize_t result = sendmsg(fd, &message, MSG_NOSIGNAL);
        // A failure after earlier progress yields the total instead, so the caller must look at
        // size() to learn that output remains.
        if (result <= 0) return first ? result : total;
        first = false;
        shrink(size_t(result));
        total += result;
    }
    return total;
}

} // namespace AMQP
