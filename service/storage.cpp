#include "service/storage.h"
#include "service/lmdb/storage.h"
#include <exception>
#include <stdexcept>

Storage::Storage(const std::string &value, size_t mapsize)
{
    // 1. a MongoDB address ("scheme://hosts/database/collection") selects MongoDB, also when no server answers:
    //    the MongoDB engine takes this step when it arrives, before any directory is tried.

    // 2. anything else must be a directory in which LMDB can open an environment
    try
    {
        _engine = std::make_unique<LMDB::Storage>(value, mapsize);
        return;
    }
    catch (const std::exception &)
    {}

    throw std::runtime_error("The storage value: '" + redacted(value) +
                             "' is neither a valid mongo address nor an existing directory.");
}

Storage::Storage(const Storage &that)
{
    if (auto *lmdb = dynamic_cast<const LMDB::Storage *>(that._engine.get()))
    {
        _engine = std::make_unique<LMDB::Storage>(*lmdb);
        return;
    }
    throw std::runtime_error("failed to copy storage");
}

Storage::~Storage() = default;

std::string Storage::redacted(const std::string &value)
{
    size_t scheme = value.find("://");
    if (scheme == std::string::npos) return value;

    // the last '@' ends the user-info even when a password holds an unescaped '@' or '/'
    size_t start = scheme + 3;
    size_t at = value.rfind('@');
    if (at == std::string::npos || at < start) return value;
    return value.substr(0, start) + "***" + value.substr(at);
}
