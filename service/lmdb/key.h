#pragma once
#include <cstdint>
#include <string>
#include <lmdb.h>

/**
 * The LMDB key of a stored record: due time, then a sequence number, 16 bytes
 * in host byte order. Sorts by due time over the whole signed 64-bit range.
 * A plain value, usable on any thread.
 */
namespace LMDB
{

class Key
{
public:
    Key() = default;
    Key(int64_t due, uint64_t sequence) : _due(due), _sequence(sequence) {}

    /// Reads a key from LMDB's bytes (16, or 8 for a due time alone); throws when the size is neither.
    explicit Key(const MDB_val &value);

    /// Reads a key from the opaque text that Restored carries; throws when the text is no token.
    static Key fromToken(const std::string &token);
    /// The same without throwing: false when the text is no token.
    static bool fromToken(const std::string &token, Key &key);

    int64_t due() const { return _due; }
    uint64_t sequence() const { return _sequence; }

    /// The LMDB value over this key's own bytes; valid while the key lives.
    MDB_val value() const { return MDB_val{sizeof(Key), const_cast<Key *>(this)}; }

    /// The key as an opaque text, for callers that report it back: at most 20 bytes, and for the due times
    /// and sequences of this era 10, short enough for a string to hold without an allocation.
    std::string token() const;

    /// The database's key order: earlier due time first, a due time alone before every record of that second.
    static int compare(const MDB_val *a, const MDB_val *b);

    bool operator<(const Key &that) const
    {
        if (_due != that._due) return _due < that._due;
        return _sequence < that._sequence;
    }
    bool operator==(const Key &that) const { return _due == that._due && _sequence == that._sequence; }

private:
    int64_t _due = 0;
    uint64_t _sequence = 0;
};

static_assert(sizeof(Key) == 16, "the stored key is 16 bytes");

} // namespace LMDB
