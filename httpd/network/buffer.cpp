/*
 * Stores a byte stream in a vector of blocks and keeps three values in step with it: _front counts
 * the consumed bytes of block 0, _total the bytes held, and _write names the block that takes the
 * next bytes. Blocks after _write hold no data. append and reserve fill from _write on and call
 * extend when no block has room; shrink consumes at the front and recycles used blocks, while
 * release cuts at the end and moves _write back. Both finish with cleanempty, which limits the
 * spare room.
 */
#include "httpd/network/buffer.h"

#include <algorithm>
#include <cstring>

namespace Kestrow
{
namespace Network
{

// Walks from the front and takes each block's held bytes off the offset. With _front at 10 and a
// first block of size 30, offset 25 passes the 20 bytes held there and becomes index 5 of the
// second block.
Buffer::Iterator Buffer::locate(size_t offset) const
{
    for (size_t i = 0; i < _blocks.size(); ++i)
    {
        size_t first = begin(i);
        size_t held = _blocks[i].size > first ? _blocks[i].size - first : 0;
        if (offset < held) return Iterator{i, first + offset};
        offset -= held;
    }
    return Iterator{_blocks.size(), 0};
}

// memchr finds candidates for the first byte, then the rest is compared byte by byte across block
// ends. With blocks abc and def, the needle cd has its candidate at offset 2 and its second byte
// at index 0 of the next block.
size_t Buffer::find(const char *needle, size_t start, size_t length) const
{
    if (length == 0) return start < _total ? start : npos;
    // Comparing length with the bytes left avoids the sum of start and length, which could
    // overflow.
    if (start >= _total || length > _total - start) return npos;
    size_t last = _total - length; // the last offset at which a match can begin

    Iterator it = locate(start);
    size_t offset = start;
    while (it.block < _blocks.size() && offset <= last)
    {
        const Block &block = _blocks[it.block];
        const char *data = block.data.get();
        // After a failed candidate on a block's last byte the index equals the block's size, and
        // there is nothing left to search in it.
        const char *hit =
            it.index < block.size
                ? static_cast<const char *>(std::memchr(data + it.index, needle[0], block.size - it.index))
                : nullptr;
        if (hit == nullptr)
        {
            offset += block.size - std::min(it.index, block.size);
            it = Iterator{it.block + 1, 0};
            continue;
        }
        offset += static_cast<size_t>(hit - (data + it.index));
        if (offset > last) return npos;

        // compare the rest, following the data across blocks
        size_t matched = 1;
        Iterator probe{it.block, static_cast<size_t>(hit - data) + 1};
        while (matched < length)
        {
            if (probe.block >= _blocks.size()) break;
            if (probe.index >= _blocks[probe.block].size)
            {
                probe = Iterator{probe.block + 1, 0};
                continue;
            }
            if (_blocks[probe.block].data[probe.index] != needle[matched]) break;
            ++matched;
            ++probe.index;
        }
        if (matched == length) return offset;
        ++offset;
        // Go on one byte after the candidate, not after the bytes compared, since a match may
        // overlap it: aab in aaab starts at offset 1.
        it = Iterator{it.block, static_cast<size_t>(hit - data) + 1};
    }
    return npos;
}

size_t Buffer::find(char byte, size_t start) const
{
    return find(&byte, start, 1);
}

size_t Buffer::copyto(char *destination, size_t offset, size_t size) const
{
    if (offset >= _total) return 0;
    // A size of 0 means all the rest, and a size that is too large is cut to it.
    size_t wanted = size == 0 || size > _total - offset ? _total - offset : size;
    size_t copied = 0;
    for (Iterator it = locate(offset); it.block < _blocks.size() && copied < wanted; it = Iterator{it.block + 1, 0})
    {
        const Block &block = _blocks[it.block];
        size_t n = std::min(block.size - it.index, wanted - copied);
        std::memcpy(destination + copied, block.data.get() + it.index, n);
        copied += n;
    }
    return copied;
}

size_t Buffer::copyto(iovec *vectors, size_t count, size_t offset, size_t size) const
{
    if (offset >= _total) return 0;
    size_t wanted = size == 0 || size > _total - offset ? _total - offset : size;
    size_t filled = 0;
    for (Iterator it = locate(offset); it.block < _blocks.size() && filled < count && wanted > 0;
         it = Iterator{it.block + 1, 0})
    {
        const Block &block = _blocks[it.block];
        // An empty block must not use up one of the caller's vectors.
        if (it.index >= block.size) continue;
        size_t n = std::min(block.size - it.index, wanted);
        vectors[filled].iov_base = block.data.get() + it.index;
        vectors[filled].iov_len = n;
        ++filled;
        wanted -= n;
    }
    return filled;
}

char *Buffer::buffer(size_t offset, size_t size)
{
    if (offset >= _total || size > _total - offset) return nullptr;
    Iterator it = locate(offset);
    Block &block = _blocks[it.block];
    if (block.size - it.index >= size) return block.data.get() + it.index;

    // move the following blocks' content into this one until the range is whole
    size_t first = it.block + 1, next = first;
    // Each following block is taken in whole, even if fewer bytes would do, so that it can be
    // dropped afterwards. The check at the top ensures that enough bytes follow.
    for (; next < _blocks.size() && block.size - it.index < size; ++next)
    {
        Block &from = _blocks[next];
        if (from.size == 0) continue;
        if (block.capacity - block.size < from.size)
        {
            // what was consumed at the front of the first block is left behind, or a block that
            // keeps taking in the next one would grow with all that ever passed through it
            size_t dead = it.block == 0 ? _front : 0;
            // With 1000 of 1024 bytes consumed and 1024 to take in, live is 24 and the new
            // capacity is max(48, 1048) = 1048.
            size_t live = block.size - dead;
            size_t capacity =
                dead == 0 ? std::max(block.capacity * 2, block.size + from.size) : std::max(live * 2, live + from.size);
            std::unique_ptr<char[]> data(new char[capacity]);
            std::memcpy(data.get(), block.data.get() + dead, live);
            block.data = std::move(data);
            block.capacity = capacity;
            block.size = live;
            // The live bytes moved down by dead, so the index and _front have to follow, or both
            // would point past their byte.
            it.index -= dead;
            if (it.block == 0) _front = 0;
        }
        std::memcpy(block.data.get() + block.size, from.data.get(), from.size);
        block.size += from.size;
        from.size = 0;
    }

    // the blocks emptied here lie before the write block, where nothing would use them again
    if (next > first)
    {
        _blocks.erase(_blocks.begin() + static_cast<std::ptrdiff_t>(first),
                      _blocks.begin() + static_cast<std::ptrdiff_t>(next));
        // _write has to name the same block after the erase. If its own block was erased, writing
        // goes on at the block that now stands at first, or in a new one if there is none.
        if (_write >= next)
            _write -= next - first;
        else if (_write >= first)
            _write = first;
    }
    return _blocks[it.block].data.get() + it.index;
}

// The blocks stay allocated, and writing starts again at the first one.
void Buffer::clear()
{
    for (Block &block : _blocks) block.size = 0;
    _front = 0;
    _total = 0;
    _write = 0;
}

void Buffer::shrink(size_t n)
{
    if (n == 0) return;
    if (n >= _total)
    {
        clear();
        return cleanempty();
    }
    // The comparison is strict, so a first block that would be left without data takes the path
    // below and leaves the front.
    if (_blocks[0].size - _front > n)
    {
        _front += n;
        _total -= n;
        return cleanempty();
    }

    // whole blocks are consumed: small ones are freed, the others kept at the end for reuse
    Iterator it = locate(n);
    std::vector<Block> kept;
    for (size_t i = 0; i < it.block; ++i)
    {
        if (_blocks[i].capacity < _blocksize) continue;
        _blocks[i].size = 0;
        kept.push_back(std::move(_blocks[i]));
    }
    // This must be known before the erase. If no block had room, _write becomes the end of the
    // shortened list, which is just where the first kept block lands, so that block is filled
    // next. Otherwise _write only shifts by the blocks removed.
    bool none = _write >= _blocks.size();
    _blocks.erase(_blocks.begin(), _blocks.begin() + static_cast<std::ptrdiff_t>(it.block));
    _write = none ? _blocks.size() : _write - it.block;
    for (Block &block : kept) _blocks.push_back(std::move(block));
    _front = it.index;
    _total -= n;
    cleanempty();
}

void Buffer::release(size_t n)
{
    if (n == 0) return;
    if (n >= _total)
    {
        clear();
        return cleanempty();
    }
    size_t remaining = n;
    // The newest bytes are in the last blocks, so the cut runs backwards. Empty blocks give
    // nothing and are passed.
    for (size_t i = _blocks.size(); i-- > 0;)
    {
        Block &block = _blocks[i];
        size_t held = block.size > begin(i) ? block.size - begin(i) : 0;
        size_t cut = std::min(held, remaining);
        block.size -= cut;
        remaining -= cut;
        if (remaining == 0)
        {
            // This block has just given up bytes and so has room, and those after it are empty, so
            // writing resumes here.
            _write = i;
            break;
        }
    }
    _total -= n;
    cleanempty();
}

size_t Buffer::extend(size_t n)
{
    Block block;
    if (_blocksize != 0 && _blocksize >= n)
    {
        block.capacity = _blocksize;
        block.data.reset(new char[block.capacity]);
        _blocks.push_back(std::move(block));
        _write = _blocks.size() - 1;
        return _write;
    }
    // A request above the block size gets a block of exactly its own size and may raise the block
    // size for later ones: 10000 bytes at a block size of 1024 make a block of 10000 and a block
    // size of 5000.
    block.capacity = n;
    block.data.reset(new char[n]);
    if (_adaptive) _blocksize = std::max(_blocksize, n / 2);
    _blocks.push_back(std::move(block));
    _write = _blocks.size(); // that block will be full
    return _blocks.size() - 1;
}

size_t Buffer::append(const char *data, size_t size)
{
    _total += size;
    size_t rest = size;
    while (rest > 0)
    {
        size_t index = _write;
        if (index >= _blocks.size()) index = extend(rest);
        Block &block = _blocks[index];
        // If a block of 1024 holds 1000 bytes, an append of 100 puts 24 here and the other 76 in
        // the next block.
        size_t n = std::min(block.capacity - block.size, rest);
        std::memcpy(block.data.get() + block.size, data, n);
        block.size += n;
        data += n;
        rest -= n;
        // For a block of exact size, extend has already set _write past index, so it must not
        // advance again.
        if (block.size == block.capacity && index == _write) ++_write;
    }
    return size;
}

size_t Buffer::append(const iovec *vectors, size_t count, size_t skip)
{
    size_t appended = 0;
    for (size_t i = 0; i < count; ++i)
    {
        size_t length = vectors[i].iov_len;
        // This also passes over empty vectors. With lengths 10 and 20 and a skip of 12, the first
        // is left out and the second gives its last 18 bytes.
        if (skip >= length)
        {
            skip -= length;
            continue;
        }
        appended += append(static_cast<const char *>(vectors[i].iov_base) + skip, length - skip);
        skip = 0;
    }
    return appended;
}

char *Buffer::reserve(size_t n)
{
    _total += n;
    // A block with too little room is passed over and its rest stays unused, because the n bytes
    // must be contiguous and come after all earlier ones.
    for (; _write < _blocks.size(); ++_write)
    {
        Block &block = _blocks[_write];
        if (block.capacity - block.size < n) continue;
        char *room = block.data.get() + block.size;
        std::memset(room, 0, n);
        block.size += n;
        return room;
    }
    Block &block = _blocks[extend(n)];
    std::memset(block.data.get(), 0, n);
    block.size = n;
    return block.data.get();
}

size_t Buffer::reserve(iovec *vectors, size_t count, size_t size)
{
    size_t filled = 0;
    size_t wanted = size;
    while (filled < count && wanted > 0)
    {
        size_t index = _write;
        if (index >= _blocks.size()) index = extend(wanted);
        Block &block = _blocks[index];
        size_t room = block.capacity - block.size;
        // The other reserve can leave _write on a block it filled exactly, so a full block may
        // turn up here.
        if (room == 0)
        {
            ++_write;
            continue;
        }
        size_t n = std::min(room, wanted);
        std::memset(block.data.get() + block.size, 0, n);
        vectors[filled].iov_base = block.data.get() + block.size;
        vectors[filled].iov_len = n;
        ++filled;
        block.size += n;
        _total += n;
        wanted -= n;
        if (block.size == block.capacity && index == _write) ++_write;
    }
    return filled;
}

ssize_t Buffer::readfrom(int fd, size_t size)
{
    iovec vectors[64];
    size_t before = _total;
    size_t count = reserve(vectors, 64, size);
    size_t reserved = _total - before;
    ssize_t result = readv(fd, vectors, static_cast<int>(count));
    size_t used = result > 0 ? static_cast<size_t>(result) : 0;
    // After an error or the end of the stream the whole reservation goes back. If a new buffer is
    // asked for 4096 bytes and 100 arrive, release cuts 3996 and sets _write back to that block,
    // so the next read fills its free room.
    if (used < reserved) release(reserved - used);
    return result;
}

void Buffer::swap(Buffer &that)
{
    std::swap(_blocks, that._blocks);
    std::swap(_front, that._front);
    std::swap(_total, that._total);
    std::swap(_spare, that._spare);
    std::swap(_blocksize, that._blocksize);
    std::swap(_adaptive, that._adaptive);
    std::swap(_write, that._write);
}

size_t Buffer::trailingempty() const
{
    if (_write >= _blocks.size()) return 0;
    size_t empty = _blocks[_write].capacity - _blocks[_write].size;
    for (size_t i = _write + 1; i < _blocks.size(); ++i) empty += _blocks[i].capacity;
    return empty;
}

// Frees from the back only, and neither the write block nor one before it. With a spare limit of
// 4096, an empty write block and four more behind it, each of 1024, make 5120: one is freed and
// the loop stops at 4096.
void Buffer::cleanempty()
{
    size_t empty = trailingempty();
    while (empty > _spare && _blocks.size() > 1 && _blocks.size() - 1 > _write && _blocks.back().size == 0)
    {
        empty -= _blocks.back().capacity;
        _blocks.pop_back();
    }
}

} // namespace Network
} // namespace Kestrow
