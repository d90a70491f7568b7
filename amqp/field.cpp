#include "amqp/field.h"
#include "amqp/array.h"
#include "amqp/booleanset.h"
#include "amqp/bytearray.h"
#include "amqp/decimalfield.h"
#include "amqp/inbuffer.h"
#include "amqp/numericfield.h"
#include "amqp/stringfield.h"
#include "amqp/table.h"
#include "amqp/voidfield.h"

namespace AMQP
{

Field::operator const std::string &() const
{
    static const std::string empty;
    return empty;
}

// A table or an array converts to itself; that conversion lives here because
// a class's conversion to its own type is never called through an override.
Field::operator const Array &() const
{
    static const Array empty;
    if (isArray()) return static_cast<const Array &>(*this);
    return empty;
}

Field::operator const Table &() const
{
    static const Table empty;
    if (isTable()) return static_cast<const Table &>(*this);
    return empty;
}

std::unique_ptr<Field> Field::decode(InBuffer &buffer)
{
    switch (buffer.nextUint8())
    {
    case 't': return std::make_unique<BooleanSet>(buffer);
    case 'b': return std::make_unique<Octet>(buffer);
    case 'B': return std::make_unique<UOctet>(buffer);
    case 'U': return std::make_unique<Short>(buffer);
    case 'u': return std::make_unique<UShort>(buffer);
    case 'I': return std::make_unique<Long>(buffer);
    case 'i': return std::make_unique<ULong>(buffer);
    case 'L': return std::make_unique<LongLong>(buffer);
    case 'l': return std::make_unique<ULongLong>(buffer);
    case 'f': return std::make_unique<Float>(buffer);
    case 'd': return std::make_unique<Double>(buffer);
    case 'D': return std::make_unique<DecimalField>(buffer);
    // a signed 16-bit integer, as the broker reads it: never a short string in a table
    case 's': return std::make_unique<SignedShort>(buffer);
    case 'S': return std::make_unique<LongString>(buffer);
    case 'T': return std::make_unique<Timestamp>(buffer);
    case 'F': return std::make_unique<Table>(buffer);
    case 'A': return std::make_unique<Array>(buffer);
    case 'V': return std::make_unique<VoidField>();
    // binary header values: kept whole so that they are written back unchanged
    case 'x': return std::make_unique<ByteArray>(buffer);
    default: return nullptr;
    }
}

std::ostream &operator<<(std::ostream &stream, const Field &field)
{
    field.output(stream);
    return stream;
}

} // namespace AMQP
