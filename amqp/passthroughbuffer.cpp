/*
 * Small writes gather in the stage; a run too large for it goes straight out, after a flush that
 * keeps the octets in order.
 */
#include "amqp/passthroughbuffer.h"
#include <cstring>

namespace AMQP
{

PassthroughBuffer::~PassthroughBuffer()
{
    if (_staged > 0) flush();
}

void PassthroughBuffer::append(const char *data, size_t size)
{
    // With 4000 staged, 200 more would pass 4096, so the 4000 leave first.
    if (_staged > 0 && _staged + size > StageSize) flush();
    if (size > StageSize)
    {
        _deliver(_handler, _connection, data, size);
        return;
    }
    if (size == 0) return;
    std::memcpy(_stage + _staged, data, size);
    _staged += size;
}

void PassthroughBuffer::appendShared(const char *data, size_t size, const std::shared_ptr<const void> &owner)
{
    if (size <= StageSize || !owner) return append(data, size);
    if (_staged > 0) flush();
    _deliverShared(_handler, _connection, data, size, owner);
}

void PassthroughBuffer::flush()
{
    if (_staged == 0) return;
    size_t staged = _staged;
    // Emptied before the handler runs, so a nested flush sends nothing twice.
    _staged = 0;
    _deliver(_handler, _connection, _stage, staged);
}

} // namespace AMQP
