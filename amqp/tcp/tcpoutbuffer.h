#pragma once
// Output that the socket did not take yet: a queue of copies of the bytes sent (small ones
// gathered into shared blocks), written later in order with few system calls. Movable;
// owner's thread only.
#include <cstddef>
#include <sys/types.h>
#include <deque>
#include <vector>

namespace AMQP
{

class TcpOutBuffer
{
public:
    TcpOutBuffer() = default;
    TcpOutBuffer(TcpOutBuffer &&other) noexcept;
    TcpOutBuffer &operator=(TcpOutBuffer &&other) noexcept;
    virtual ~TcpOutBuffer() = default;

    // Appends a copy of size bytes.
    void add(const char *data, size_t size);

    // Writes as much as fd takes now, up to 64 pieces per sendmsg. Returns the bytes written,
    // or the first call's result (0, or -1 with errno) when it wrote nothing.
    ssize_t sendto(int fd);

    // The unwritten bytes of the front piece: sets data and returns their count (0 when empty).
    size_t front(const char *&data) const;

    // Drops the first size bytes.
    void shrink(size_t size);

    // Unwritten bytes.
    size_t size() const { return _size; }
    explicit operator bool() const { return _size != 0; }

private:
    static constexpr size_t SmallPiece = 4096;
    static constexpr size_t BlockSize = 16384;

    std::deque<std::vector<char>> _queue;
    size_t _skip = 0; // bytes of the front piece already written
    size_t _size = 0;
};

} // namespace AMQP
