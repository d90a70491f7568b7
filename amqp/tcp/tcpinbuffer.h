#pragma once
// Received bytes not yet parsed, starting at a frame boundary, in a block of its own (malloc).
// Its capacity is kept by the owning state, which never asks it to read past that. Move-only;
// owner's thread only.
#include <cstddef>
#include <sys/types.h>
#include "amqp/tcp/bytebuffer.h"

namespace AMQP
{

class TcpInBuffer : public ByteBuffer
{
public:
    // An empty buffer with room for capacity bytes; throws std::bad_alloc when there is none.
    explicit TcpInBuffer(size_t capacity);
    TcpInBuffer(TcpInBuffer &&other) noexcept : ByteBuffer(std::move(other)) {}
    TcpInBuffer &operator=(TcpInBuffer &&other) noexcept;
    ~TcpInBuffer() override;

    // Reads what fd holds, up to limit bytes held in all (the caller keeps limit within the
    // capacity). Returns read's result (0 at the peer's end of stream), or -1 with errno
    // (EAGAIN when nothing is waiting or no room is left).
    ssize_t receivefrom(int fd, size_t limit);

    // The room after the held bytes, for a reader that fills it itself (up to the capacity);
    // added() then counts the bytes it put there.
    char *tail() { return block() + _size; }
    void added(size_t size) { _size += size; }

    // Drops the first size held bytes.
    void shrink(size_t size);

    // Gives the block room for capacity bytes (never fewer than those held); throws
    // std::bad_alloc when that cannot be had.
    void reallocate(size_t capacity);

private:
    char *block() { return const_cast<char *>(_data); }
};

} // namespace AMQP
