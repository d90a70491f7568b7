#include "amqp/bytearray.h"
#include <cstdint>
#include <limits>
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

ByteArray::ByteArray(std::string octets) : _data(std::move(octets))
{
    if (_data.size() > std::numeric_limits<uint32_t>::max()) _data.resize(std::numeric_limits<uint32_t>::max());
}

ByteArray::ByteArray(InBuffer &buffer)
{
    uint32_t length = buffer.nextUint32();
    _data.assign(buffer.nextData(length), length);
}

void ByteArray::fill(OutBuffer &buffer) const
{
    buffer.add(static_cast<uint32_t>(_data.size()));
    buffer.add(_data);
}

void ByteArray::output(std::ostream &stream) const
{
    static const char digits[] = "0123456789abcdef";
    stream << "bytearray(";
    for (unsigned char c : _data) stream << digits[c >> 4] << digits[c & 15];
    stream << ")";
}

} // namespace AMQP
