#include "amqp/buffercheck.h"
#include <exception>
#include "amqp/inbuffer.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

BufferCheck::BufferCheck(InBuffer &buffer, size_t size)
    : _buffer(buffer), _size(size), _exceptions(std::uncaught_exceptions())
{
    // compared against what is left, so that a huge size cannot wrap the sum
    if (size > buffer.available()) throw ProtocolException("frame out of range");
}

BufferCheck::~BufferCheck()
{
    if (std::uncaught_exceptions() == _exceptions) _buffer._offset += _size;
}

} // namespace AMQP
