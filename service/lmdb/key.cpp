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

namespace
{

// seven bits an octet, low bits first, the top bit set on every octet but the last
char *putVarint(char *out, uint64_t value)
{
    while (value >= 0x80)
    {
        *out++ = char(uint8_t(value) | 0x80);
        value >>= 7;
    }
    *out++ = char(value);
    return out;
}

bool getVarint(const char *&in, const char *end, uint64_t &value)
{
    value = 0;
    for (unsigned shift = 0; in != end && shift < 64; shift += 7)
    {
        uint8_t octet = uint8_t(*in++);
        // the tenth octet holds the top bit alone
        if (shift == 63 && octet > 1) return false;
        value |= uint64_t(octet & 0x7f) << shift;
        if ((octet & 0x80) == 0) return true;
    }
    return false;
}

} // namespace

std::string Key::token() const
{
    // due times near zero, of either sign, take few octets
    uint64_t due = (uint64_t(_due) << 1) ^ uint64_t(_due >> 63);
    char text[20];
    char *end = putVarint(putVarint(text, due), _sequence);
    return std::string(text, size_t(end - text));
}

bool Key::fromToken(const std::string &token, Key &key)
{
    const char *in = token.data(), *end = in + token.size();
    uint64_t due, sequence;
    if (!getVarint(in, end, due) || !getVarint(in, end, sequence) || in != end) return false;
    key = Key(int64_t(due >> 1) ^ -int64_t(due & 1), sequence);
    return true;
}

Key Key::fromToken(const std::string &token)
{
    Key key;
    if (!fromToken(token, key)) throw std::runtime_error("invalid key");
    return key;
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
