/*
 * Presents a pointer and a length through the Buffer interface without copying, so the bytes must
 * outlive the object and whatever pointers data() gave out. Positions are not checked against the
 * size: callers stay within it.
 */
#pragma once
// A Buffer over bytes it does not own. Move-only; a moved-from buffer is empty.
// Owner's thread only.
#include <cstring>
#include <utility>
#include "amqp/buffer.h"

namespace AMQP
{

class ByteBuffer : public Buffer
{
public:
    ByteBuffer(const char *data, size_t size) : _data(data), _size(size) {}
    ByteBuffer(ByteBuffer &&other) noexcept
        : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0))
    {}
    // Exchanges the two views, so the source ends up with the view this buffer had before.
    ByteBuffer &operator=(ByteBuffer &&other) noexcept
    {
        std::swap(_data, other._data);
        std::swap(_size, other._size);
        return *this;
    }
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    size_t size() const override { return _size; }
    char byte(size_t pos) const override { return _data[pos]; }
    const char *data(size_t pos, size_t size) const override
    {
        (void)size;
        return _data + pos;
    }
    void *copy(size_t pos, size_t size, void *output) const override { return memcpy(output, _data + pos, size); }

protected:
    const char *_data;
    size_t _size;
};

} // namespace AMQP
