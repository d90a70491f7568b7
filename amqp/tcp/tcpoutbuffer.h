#pragma once
// Output that the socket did not take yet, in order: a queue of pieces that is never compacted.
// Small writes are copied into shared blocks (whose storage is reused); a large run that comes
// with a shared owner is kept by reference and sent from where it lies. Written later with few
// system calls (scatter-gather). Movable; owner's thread only.
#include <cstddef>
#include <sys/types.h>
#include <deque>
#include <memory>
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

    // Appends size bytes that owner keeps alive and unchanged: above SmallPiece they are held by
    // reference (with owner) until written, else copied. An empty owner copies.
    void add(const char *data, size_t size, const std::shared_ptr<const void> &owner);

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
    static constexpr size_t SpareBlocks = 8;
    static constexpr size_t SpareCapacity = size_t(256) << 10;

    // bytes of a block of our own, or of someone else's held by owner
    struct Piece
    {
        std::vector<char> block;
        const char *shared = nullptr;
        size_t sharedSize = 0;
        std::shared_ptr<const void> owner;

        const char *data() const { return owner ? shared : block.data(); }
        size_t size() const { return owner ? sharedSize : block.size(); }
    };

    // a block of at least capacity, from the spare ones when one fits
    std::vector<char> block(size_t capacity);

    std::deque<Piece> _queue;
    std::vector<std::vector<char>> _spare; // emptied blocks, kept for their storage
    size_t _skip = 0;                      // bytes of the front piece already written
    size_t _size = 0;
};

} // namespace AMQP
