#include "amqp/booleanset.h"
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

BooleanSet::BooleanSet(bool first, bool second, bool third, bool fourth, bool fifth, bool sixth, bool seventh,
                       bool eighth)
{
    set(0, first);
    set(1, second);
    set(2, third);
    set(3, fourth);
    set(4, fifth);
    set(5, sixth);
    set(6, seventh);
    set(7, eighth);
}

BooleanSet::BooleanSet(InBuffer &buffer) : _byte(buffer.nextUint8()) {}

bool BooleanSet::get(uint32_t index) const
{
    if (index > 7) return false;
    return (_byte >> index) & 1;
}

void BooleanSet::set(uint32_t index, bool value)
{
    if (index > 7) return;
    if (value)
        _byte = uint8_t(_byte | (1u << index));
    else
        _byte = uint8_t(_byte & ~(1u << index));
}

void BooleanSet::fill(OutBuffer &buffer) const
{
    buffer.add(_byte);
}

void BooleanSet::output(std::ostream &stream) const
{
    stream << "booleanset(";
    for (uint32_t i = 0; i < 8; ++i) stream << (i ? "," : "") << (get(i) ? 1 : 0);
    stream << ")";
}

} // namespace AMQP
