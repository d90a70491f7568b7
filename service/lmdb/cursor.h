#pragma once
#include <lmdb.h>

/**
 * A cursor over the store's database inside one transaction, on the thread
 * of that transaction. In a read-write transaction it must be destroyed
 * before the transaction ends.
 */
namespace LMDB
{

class Transaction;

class Cursor
{
public:
    /// Opens a cursor; throws a runtime error with LMDB's text.
    Cursor(const Transaction &transaction, MDB_dbi database);
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    virtual ~Cursor();

    /// Moves the cursor (MDB_FIRST, MDB_NEXT, MDB_LAST, ...); false when there is no record there.
    bool position(MDB_cursor_op operation);

    bool valid() const { return _valid; }
    const MDB_val &key() const { return _key; }
    const MDB_val &data() const { return _data; }

private:
    MDB_cursor *_handle = nullptr;
    char _scratch[16] = {};
    MDB_val _key{sizeof _scratch, _scratch};
    MDB_val _data{0, nullptr};
    bool _valid = true;
};

} // namespace LMDB
