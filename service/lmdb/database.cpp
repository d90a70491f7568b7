/*
 * Opens the main database and installs its key order in one read-write transaction, throwing when
 * a step fails.
 */
#include "service/lmdb/database.h"
#include "service/lmdb/environment.h"
#include "service/lmdb/key.h"
#include "service/lmdb/transaction.h"
#include <stdexcept>

namespace LMDB
{

Database::Database(Environment &environment) : _environment(environment)
{
    Transaction transaction(environment, false);

    int rc = mdb_dbi_open(transaction.handle(), nullptr, MDB_CREATE, &_handle);
    if (rc != 0)
    {
        transaction.abort();
        throw std::runtime_error(mdb_strerror(rc));
    }

    // LMDB does not store the comparison function, so it is set at each opening, before any record
    // is read or written.
    rc = mdb_set_compare(transaction.handle(), _handle, &Key::compare);
    if (rc != 0)
    {
        transaction.abort();
        throw std::runtime_error(mdb_strerror(rc));
    }

    if (!transaction.commit()) throw std::runtime_error("failed to open the database");
}

Database::~Database()
{
    mdb_dbi_close(_environment.handle(), _handle);
}

} // namespace LMDB
