#include "service/storage.h"
#include "service/lmdb/storage.h"
#include "service/mongo/storage.h"
#include <exception>
#include <stdexcept>

Storage::Storage(const std::string &value, size_t mapsize)
{
    // 1. a MongoDB address ("scheme://hosts/database/collection") selects MongoDB, also when no server answers:
    //    no connection is made before the first store or load
    try
    {
        _engine = std::make_unique<Mongo::Storage>(value);
        return;
    }
    catch (const std::exception &)
    {}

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
    // each thread gets a client of its own
    if (auto *mongo = dynamic_cast<const Mongo::Storage *>(that._engine.get()))
    {
        try
        {
            _engine = std::make_unique<Mongo::Storage>(*mongo);
            return;
        }
        catch (const std::exception &)
        {
            throw std::runtime_error("failed to copy storage");
        }
    }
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
