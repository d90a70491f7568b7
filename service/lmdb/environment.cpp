#include "service/lmdb/environment.h"
#include <cerrno>
#include <stdexcept>

namespace LMDB
{

Environment::Environment(const std::string &directory, size_t mapsize)
{
    // LMDB would make an empty name the root directory
    if (directory.empty())
        throw std::runtime_error("failed opening environment from : " + std::string(mdb_strerror(ENOENT)));

    int rc = mdb_env_create(&_handle);
    if (rc != 0) throw std::runtime_error("failed setting up environment in " + directory + ": " + mdb_strerror(rc));

    // a map size that LMDB refuses shows up when the directory is opened
    mdb_env_set_mapsize(_handle, mapsize);

    rc = mdb_env_open(_handle, directory.c_str(), 0, 0600);
    if (rc != 0)
    {
        mdb_env_close(_handle);
        _handle = nullptr;
        throw std::runtime_error("failed opening environment from " + directory + ": " + mdb_strerror(rc));
    }
}

Environment::~Environment()
{
    if (_handle) mdb_env_close(_handle);
}

} // namespace LMDB
