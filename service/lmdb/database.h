#pragma once
#include <lmdb.h>

/**
 * The unnamed main database of an environment, ordered by LMDB::Key. Its
 * handle is shared by both threads, as LMDB allows.
 */
namespace LMDB
{

class Environment;

class Database
{
public:
    /// Opens (creating when needed) the main database in a transaction of its own; throws a runtime error with LMDB's text.
    explicit Database(Environment &environment);
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    virtual ~Database();

    MDB_dbi handle() const { return _handle; }

private:
    Environment &_environment;
    MDB_dbi _handle = 0;
};

} // namespace LMDB
