#pragma once
#include <lmdb.h>

/**
 * One LMDB transaction, read-only or read-write. Belongs to the thread that
 * began it. A read-write transaction still open at destruction is committed,
 * a read-only one aborted.
 */
namespace LMDB
{

class Environment;

class Transaction
{
public:
    /// Begins a transaction; waits for LMDB's writer lock when read-write. Throws a runtime error with LMDB's text.
    Transaction(const Environment &environment, bool readonly);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    virtual ~Transaction();

    MDB_txn *handle() const { return _handle; }

    /// Commits; false (with a log line) when LMDB reports a failure. The handle is gone afterwards in every case.
    bool commit();

    /// Throws the transaction away; nothing it did is kept.
    void abort();

private:
    MDB_txn *_handle = nullptr;
    bool _readonly;
};

} // namespace LMDB
