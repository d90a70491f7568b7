#pragma once
// Short-lived pair of a container and a key, returned by a table's subscript
// operator, so that assigning to table["key"] stores a field under that key.
// Used by one thread at a time; lives no longer than its container.
#include <string>
#include "amqp/booleanset.h"
#include "amqp/stringfield.h"

namespace AMQP
{

class Table;

template <typename T, typename I>
class FieldProxy
{
public:
    FieldProxy(T *source, I index) : _source(source), _index(std::move(index)) {}

    // A "t" field whose bit 0 is value.
    FieldProxy &operator=(bool value)
    {
        _source->set(_index, BooleanSet(value));
        return *this;
    }
    // A long string "S".
    FieldProxy &operator=(const char *value)
    {
        _source->set(_index, LongString(value));
        return *this;
    }
    FieldProxy &operator=(const std::string &value)
    {
        _source->set(_index, LongString(value));
        return *this;
    }
    // A copy of the table "F".
    FieldProxy &operator=(const Table &value)
    {
        _source->set(_index, value);
        return *this;
    }

private:
    T *_source; // not owned
    I _index;
};

} // namespace AMQP
