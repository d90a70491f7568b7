/*
 * Decodes, edits and encodes a map of owned fields. Decoding and set both pass keys through
 * ShortString, so a key fits the single length octet that fill writes. size and fill must count
 * the same octets, because fill sends the byte count before the entries. Copies clone each value,
 * so two tables share no field.
 */
#include "amqp/table.h"
#include "amqp/inbuffer.h"
#include "amqp/nestingguard.h"
#include "amqp/outbuffer.h"
#include "amqp/stringfield.h"

namespace AMQP
{

Table::Table(InBuffer &buffer)
{
    // the entries are read from a cursor that ends at the byte count, so no
    // entry can reach past it, and nothing is counted down that could wrap
    NestingGuard guard;
    uint32_t count = buffer.nextUint32();
    InBuffer entries = buffer.nextBlock(count);
    while (entries.available() > 0)
    {
        ShortString key(entries);
        auto value = Field::decode(entries);
        if (value) _fields[key.value()] = std::move(value);
    }
}

Table::Table(const Table &other) : Field(other)
{
    for (const auto &entry : other._fields) _fields.emplace(entry.first, entry.second->clone());
}

Table &Table::operator=(const Table &other)
{
    // Without this, self-assignment would clear the very entries it is about to clone.
    if (this == &other) return *this;
    _fields.clear();
    for (const auto &entry : other._fields) _fields.emplace(entry.first, entry.second->clone());
    return *this;
}

Table &Table::set(const std::string &key, const Field &value)
{
    // the copy is made first: value may be an entry of this very table
    auto copy = entryCopy(value);
    // ShortString cuts the key to 255 octets, the most its length octet can count.
    _fields[ShortString(key).value()] = std::move(copy);
    return *this;
}

const Field &Table::get(const std::string &key) const
{
    // Static, so that the returned reference outlives the call.
    static const ShortString empty;
    auto found = _fields.find(key);
    if (found == _fields.end()) return empty;
    return *found->second;
}

bool Table::contains(const std::string &key) const
{
    return _fields.count(key) > 0;
}

std::vector<std::string> Table::keys() const
{
    std::vector<std::string> keys;
    keys.reserve(_fields.size());
    for (const auto &entry : _fields) keys.push_back(entry.first);
    return keys;
}

size_t Table::size() const
{
    // Four octets of byte count, then for each entry a length octet, the key, a type octet and the
    // value: key "ab" with a 4-octet value adds 1 + 2 + 1 + 4 = 8.
    size_t size = 4;
    for (const auto &entry : _fields) size += 1 + entry.first.size() + 1 + entry.second->size();
    return size;
}

void Table::fill(OutBuffer &buffer) const
{
    // The count leaves out its own four octets.
    buffer.add(static_cast<uint32_t>(size() - 4));
    for (const auto &entry : _fields)
    {
        buffer.add(static_cast<uint8_t>(entry.first.size()));
        buffer.add(entry.first);
        buffer.add(static_cast<uint8_t>(entry.second->typeID()));
        entry.second->fill(buffer);
    }
}

void Table::output(std::ostream &stream) const
{
    stream << "table(";
    bool first = true;
    for (const auto &entry : _fields)
    {
        if (!first) stream << ",";
        first = false;
        stream << entry.first << ":";
        entry.second->output(stream);
    }
    stream << ")";
}

} // namespace AMQP
