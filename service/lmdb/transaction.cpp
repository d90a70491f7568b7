/*
 * Wraps one LMDB transaction from begin to end, with a null handle as the mark that it has ended.
 * Commit and abort both clear the handle, so the first of them decides and later calls do nothing.
 */
#include "service/lmdb/transaction.h"
#include "service/lmdb/environment.h"
#include "service/log/log.h"
#include <stdexcept>
#include <string>

namespace LMDB
{

Transaction::Transaction(const Environment &environment, bool readonly) : _readonly(readonly)
{
    int rc = mdb_txn_begin(environment.handle(), nullptr, readonly ? MDB_RDONLY : 0, &_handle);
    if (rc != 0)
    {
        _handle = nullptr;
        throw std::runtime_error(mdb_strerror(rc));
    }
}

Transaction::~Transaction()
{
    if (_handle && !_readonly) commit();
    // Still open here only when read-only: commit clears the handle even when it fails.
    if (_handle) abort();
}

bool Transaction::commit()
{
    if (!_handle) return false;

    // LMDB frees the handle whatever the result, so it must never be used again
    int rc = mdb_txn_commit(_handle);
    _handle = nullptr;
    if (rc == 0) return true;

    Log::write(std::string("Failed to commit: ") + mdb_strerror(rc));
    return false;
}

void Transaction::abort()
{
    if (!_handle) return;
    mdb_txn_abort(_handle);
    _handle = nullptr;
}

} // namespace LMDB
