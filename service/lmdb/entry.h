#pragma once
#include <cstdint>
#include <lmdb.h>
#include "base/json/value.h"

/**
 * The JSON view of the first or last record of the store, with its key, size
 * and time to live, read in a read-only transaction of its own. Main thread.
 */
namespace LMDB
{

class Environment;
class Database;

class Entry
{
public:
    /// Views the record at position (MDB_FIRST or MDB_LAST); throws "invalid cursor" when there is none,
    /// a runtime error with LMDB's text when LMDB fails, and whatever the record's view throws.
    Entry(const Environment &environment, const Database &database, MDB_cursor_op position, int64_t now);
    virtual ~Entry();

    const Kestrow::JSON::Value &value() const { return _value; }

private:
    Kestrow::JSON::Value _value;
};

} // namespace LMDB
