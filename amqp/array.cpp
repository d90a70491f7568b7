#include "amqp/array.h"
#include "amqp/inbuffer.h"
#include "amqp/nestingguard.h"
#include "amqp/outbuffer.h"
#include "amqp/stringfield.h"

namespace AMQP
{

Array::Array(InBuffer &buffer)
{
    // read from a cursor that ends at the byte count, as a table is
    NestingGuard guard;
    uint32_t count = buffer.nextUint32();
    InBuffer elements = buffer.nextBlock(count);
    while (elements.available() > 0)
    {
        auto value = Field::decode(elements);
        if (value) _fields.push_back(std::move(value));
    }
}

Array::Array(const Array &other) : Field(other)
{
    _fields.reserve(other._fields.size());
    for (const auto &field : other._fields) _fields.push_back(field->clone());
}

Array &Array::operator=(const Array &other)
{
    if (this == &other) return *this;
    std::vector<std::unique_ptr<Field>> fields;
    fields.reserve(other._fields.size());
    for (const auto &field : other._fields) fields.push_back(field->clone());
    _fields = std::move(fields);
    return *this;
}

const Field &Array::get(uint8_t index) const
{
    static const ShortString empty;
    if (index >= _fields.size()) return empty;
    return *_fields[index];
}

void Array::push_back(const Field &value)
{
    _fields.push_back(entryCopy(value));
}

void Array::pop_back()
{
    if (!_fields.empty()) _fields.pop_back();
}

size_t Array::size() const
{
    size_t size = 4;
    for (const auto &field : _fields) size += 1 + field->size();
    return size;
}

void Array::fill(OutBuffer &buffer) const
{
    buffer.add(static_cast<uint32_t>(size() - 4));
    for (const auto &field : _fields)
    {
        buffer.add(static_cast<uint8_t>(field->typeID()));
        field->fill(buffer);
    }
}

void Array::output(std::ostream &stream) const
{
    stream << "array(";
    for (size_t i = 0; i < _fields.size(); ++i)
    {
        if (i) stream << ",";
        _fields[i]->output(stream);
    }
    stream << ")";
}

} // namespace AMQP
