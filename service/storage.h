#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include "service/record/storageengine.h"

/**
 * The store front: picks the engine from the "storage" value and owns it. The
 * application's Storage lives on the main thread; the reviver copies it for its
 * own thread.
 */
class Storage
{
public:
    /// Makes the engine for value (a MongoDB address or an LMDB directory); throws a runtime error naming the value,
    /// with any password in it hidden, when neither works.
    Storage(const std::string &value, size_t mapsize);

    /// A second engine of the same kind for another thread; throws "failed to copy storage" for other engines.
    Storage(const Storage &that);
    Storage &operator=(const Storage &) = delete;
    virtual ~Storage();

    StorageEngine *engine() const { return _engine.get(); }
    StorageEngine *operator->() const { return _engine.get(); }

    /// value with the user-info part of an address ("user:password@") replaced by "***".
    static std::string redacted(const std::string &value);

private:
    std::unique_ptr<StorageEngine> _engine;
};
