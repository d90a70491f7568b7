#include "amqp/reducedbuffer.h"

namespace AMQP
{

ReducedBuffer::ReducedBuffer(const Buffer &buffer, size_t skip, size_t limit)
    : _buffer(buffer), _skip(skip), _limit(limit)
{}

size_t ReducedBuffer::size() const
{
    // a skip beyond the end leaves nothing rather than wrapping round
    size_t total = _buffer.size();
    if (_skip >= total) return 0;
    size_t rest = total - _skip;
    return rest < _limit ? rest : _limit;
}

} // namespace AMQP
