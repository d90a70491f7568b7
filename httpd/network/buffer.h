// The byte queue behind a connected socket: a list of separately allocated blocks, so that
// appending and consuming never move the bytes already held. Offsets count from the first data
// byte; positions not found are the all-ones value (npos). Used by the thread of the socket's loop.
#pragma once

#include "base/event/watchable.h"

#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace Kestrow
{
namespace Network
{

class Buffer : public Kestrow::Event::Watchable
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // empty, with a spare limit of 4096 bytes, a block size of 1024 and an adaptive block size
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() override = default;

    // the bytes held
    size_t size() const { return _total; }

    // the offset of the first occurrence of the needle at or after start, also across blocks
    size_t find(const char *needle, size_t start, size_t length) const;

    // the offset of the first such byte at or after start
    size_t find(char byte, size_t start) const;

    // copies size bytes from offset on (all of them when size is 0 or too large); returns the count
    size_t copyto(char *destination, size_t offset, size_t size) const;

    // fills at most count vectors that point into the blocks over the bytes from offset on (all of
    // them when size is 0 or too large); returns the vectors filled, valid until the next change
    size_t copyto(iovec *vectors, size_t count, size_t offset, size_t size) const;

    // size contiguous bytes from offset on, moving later blocks into the one that holds offset when
    // they span blocks; null when fewer bytes are held; valid until the next change
    char *buffer(size_t offset, size_t size);

    // consumes n bytes from the front; n at or above size() empties the buffer
    void shrink(size_t n);

    // removes n bytes from the end; n at or above size() empties the buffer
    void release(size_t n);

    // appends the bytes; returns size
    size_t append(const char *data, size_t size);

    // appends the bytes of the vectors after their first skip bytes; returns the count appended
    size_t append(const iovec *vectors, size_t count, size_t skip);

    // n zero bytes at the end, contiguous; the caller fills them and gives back with release() what
    // it did not use
    char *reserve(size_t n);

    // up to size zero bytes at the end over at most count vectors; returns the vectors filled
    size_t reserve(iovec *vectors, size_t count, size_t size);

    // reads at most size bytes from the descriptor into the end; returns what readv returned (the
    // count, 0 at end of stream, or negative with errno set), keeping no unfilled room
    ssize_t readfrom(int fd, size_t size);

    // exchanges contents and settings with another buffer (not the monitors)
    void swap(Buffer &that);

    // unused capacity of the write block plus the capacity of the blocks after it
    size_t trailingempty() const;

    // frees empty blocks at the end while the spare room exceeds the spare limit
    void cleanempty();

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t capacity = 0;
    };

    // a position over the data bytes: a block and an index in it
    struct Iterator
    {
        size_t block;
        size_t index;
    };

    // the position of the byte at offset, or a block index of _blocks.size()
    Iterator locate(size_t offset) const;

    // the first data byte of a block
    size_t begin(size_t block) const { return block == 0 ? _front : 0; }

    // adds a block for n bytes that do not fit the existing ones, as append and reserve do;
    // returns its index
    size_t extend(size_t n);

    // empties every block, keeping them for cleanempty to judge
    void clear();

    std::vector<Block> _blocks;
    size_t _front = 0;
    size_t _total = 0;
    size_t _spare = 4096;
    size_t _blocksize = 1024;
    bool _adaptive = true;
    size_t _write = 0; // the block the next bytes go into; _blocks.size() when none has room
};

} // namespace Network
} // namespace Kestrow
