#pragma once
// A view of another buffer that skips its leading octets and may end before
// it does, so that a decoder reading from it can never pass that end.
// Lives no longer than the buffer it views; same thread as that buffer.
#include <cstddef>
#include <limits>
#include "amqp/buffer.h"

namespace AMQP
{

class ReducedBuffer : public Buffer
{
public:
    // Views buffer from offset skip on, at most limit octets of it.
    ReducedBuffer(const Buffer &buffer, size_t skip, size_t limit = std::numeric_limits<size_t>::max());

    size_t size() const override;
    char byte(size_t pos) const override { return _buffer.byte(pos + _skip); }
    const char *data(size_t pos, size_t size) const override { return _buffer.data(pos + _skip, size); }
    void *copy(size_t pos, size_t size, void *output) const override { return _buffer.copy(pos + _skip, size, output); }

private:
    const Buffer &_buffer; // not owned
    size_t _skip;
    size_t _limit;
};

} // namespace AMQP
