/*
 * Wraps an LMDB cursor: a failed opening throws, while a failed move just clears the valid flag.
 */
#include "service/lmdb/cursor.h"
#include "service/lmdb/transaction.h"
#include <stdexcept>

namespace LMDB
{

Cursor::Cursor(const Transaction &transaction, MDB_dbi database)
{
    int rc = mdb_cursor_open(transaction.handle(), database, &_handle);
    if (rc != 0) throw std::runtime_error(mdb_strerror(rc));
}

Cursor::~Cursor()
{
    mdb_cursor_close(_handle);
}

bool Cursor::position(MDB_cursor_op operation)
{
    // Any nonzero code, MDB_NOTFOUND or a real error, counts as no record.
    _valid = mdb_cursor_get(_handle, &_key, &_data, operation) == 0;
    return _valid;
}

} // namespace LMDB
