#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "service/lmdb/key.h"
#include "service/lmdb/storage.h"

/**
 * Removes the records of confirmed keys from the store, in key order, in as few write transactions as
 * the main thread's batches allow. Made by the engine on its own thread, run on any one thread, then
 * handed back to the engine, which forgets the keys it removed.
 */
namespace LMDB
{

class Removal : public StorageEngine::Removal
{
public:
    /// Removes the records of keys (ascending) from the store that shared holds.
    Removal(std::shared_ptr<Storage::Shared> shared, std::vector<Key> keys)
        : _shared(std::move(shared)), _keys(std::move(keys))
    {}

    /// Deletes the keys' records, in one write transaction unless a batch of the main thread waits meanwhile;
    /// stops at the first failed delete or commit, logging it. Never throws.
    void run() override;

    const std::vector<Key> &keys() const { return _keys; }
    /// How many keys, from the front, have no record any more.
    size_t done() const { return _done; }
    /// How many records it deleted.
    uint64_t deleted() const { return _deleted; }

private:
    void remove();

    /// Waits a little while a main-thread writer wants the lock, so that its batch goes first.
    void yield() const;

    std::shared_ptr<Storage::Shared> _shared;
    std::vector<Key> _keys;
    size_t _done = 0;
    uint64_t _deleted = 0;
};

} // namespace LMDB
