#pragma once
#include <cstddef>
#include <vector>
#include "service/lmdb/key.h"

/**
 * The keys one engine has handed out and not settled yet, some of them confirmed but not removed
 * yet, in key order in one flat array. Records are handed out and settled mostly in key order, so
 * the usual change is an append or a cut at the front, and a walk in key order asks whether a key
 * is out in constant time. Same thread as its engine.
 */
namespace LMDB
{

class Outstanding
{
    struct Entry
    {
        Key key;
        bool confirmed;
    };

public:
    /// Asks of keys met in ascending order (one cursor walk) whether each is out.
    class Walk
    {
    public:
        explicit Walk(const Outstanding &outstanding) : _entries(outstanding._entries) {}
        bool out(const Key &key)
        {
            while (_next < _entries.size() && _entries[_next].key < key) ++_next;
            return _next < _entries.size() && _entries[_next].key == key;
        }

    private:
        const std::vector<Entry> &_entries;
        size_t _next = 0;
    };

    /// Adds keys handed out, in ascending order and none of them out already.
    void add(const std::vector<Key> &keys);

    /// Marks keys confirmed (any order, repeats allowed), adding those that are not out.
    void confirm(std::vector<Key> &keys);

    /// Lets go of keys (any order) that are out and not confirmed.
    void release(std::vector<Key> &keys);

    /// Calls visit(key) for each confirmed key in ascending order while it returns true; returns how many
    /// keys it visited and did not refuse.
    template <typename Visit>
    size_t eachConfirmed(Visit visit) const
    {
        size_t count = 0;
        for (const Entry &entry : _entries)
        {
            if (!entry.confirmed) continue;
            if (!visit(entry.key)) break;
            ++count;
        }
        return count;
    }

    /// Forgets the first count confirmed keys: their records have gone.
    void forget(size_t count);

    size_t size() const { return _entries.size(); }
    size_t confirmed() const { return _confirmed; }

private:
    // merges sorted, unique keys in; those out already are marked confirmed when confirmed is set
    void merge(const std::vector<Key> &keys, bool confirmed);

    std::vector<Entry> _entries; // ascending keys
    size_t _confirmed = 0;
};

} // namespace LMDB
