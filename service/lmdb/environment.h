#pragma once
#include <cstddef>
#include <string>
#include <lmdb.h>

/**
 * One LMDB environment opened on a directory. Shared by the main thread and
 * the reviver thread; LMDB's own locking makes that safe.
 */
namespace LMDB
{

class Environment
{
public:
    /// Opens the environment in directory with the given map size; throws a runtime error with LMDB's text on failure.
    Environment(const std::string &directory, size_t mapsize);
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;
    virtual ~Environment();

    MDB_env *handle() const { return _handle; }

private:
    MDB_env *_handle = nullptr;
};

} // namespace LMDB
