#include "service/lmdb/key.h"
#include <cstring>
#include <stdexcept>

namespace LMDB
{

namespace
{

// LMDB gives no alignment guarantee for keys, so read them with memcpy
int64_t readDue(const MDB_val *value)
{
    int64_t due;
    memcpy(&due, value->mv_data, sizeof due);
    return due;
}

uint64_t readSequence(const MDB_val *value)
{
    uint64_t sequence;
    memcpy(&sequence, static_cast<const char *>(value->mv_data) + sizeof(int64_t), sizeof sequence);
    return sequence;
}

} // namespace

Key::Key(const MDB_val &value)
{
    if (value.mv_size != 16 && value.mv_size != 8) throw std::runtime_error("invalid key");
    _due = readDue(&value);
    _sequence = value.mv_size == 16 ? readSequence(&value) : 0;
}

Key Key::fromToken(const std::string &token)
{
    if (token.size() != sizeof(Key)) throw std::runtime_error("invalid key");
    MDB_val value{token.size(), const_cast<char *>(token.data())};
    return Key(value);
}

int Key::compare(const MDB_val *a, const MDB_val *b)
{
    int64_t dueA = readDue(a), dueB = readDue(b);
    if (dueA != dueB) return dueA < dueB ? -1 : 1;

    if (a->mv_size == 8 || b->mv_size == 8)
    {
        if (a->mv_size == b->mv_size) return 0;
        return a->mv_size < b->mv_size ? -1 : 1;
    }

    uint64_t sequenceA = readSequence(a), sequenceB = readSequence(b);
    if (sequenceA != sequenceB) return sequenceA < sequenceB ? -1 : 1;
    return 0;
}

} // namespace LMDB
