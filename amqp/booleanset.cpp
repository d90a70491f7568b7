#include "amqp/booleanset.h"
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

BooleanSet::BooleanSet(InBuffer &buffer) : _byte(buffer.nextUint8()) {}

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
