#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "service/lmdb/key.h"

/**
 * The keys one engine has handed out and not settled yet, some of them confirmed but not removed
 * yet (and some of those taken by a removal that runs), in key order in one flat array. Records are handed out and settled mostly in key order, so
 * the usual change is an append or a cut at the front, and a walk in key order asks whether a key
 * is out in constant time. Same thread as its engine.
 */
namespace LMDB
{

class Outstanding
{
    enum class State : uint8_t
    {
        out,       // handed out, not settled
        confirmed, // confirmed, to be removed
        removing   // confirmed and taken by a removal
    };

    struct Entry
    {
        Key key;
        State state;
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

    /// Appends the confirmed keys that no removal holds to keys, ascending, and marks them taken by one.
    void take(std::vector<Key> &keys);

    /// A removal of keys (from take) has ended: the first done of them are forgotten, their records gone; the
    /// rest are confirmed again, for the next removal to take.
    void finish(const std::vector<Key> &keys, size_t done);

    /// Calls visit with every key, in key order, whatever its state.
    template <typename Visit>
    void each(Visit visit) const
    {
        for (const Entry &entry : _entries) visit(entry.key);
    }

    size_t size() const { return _entries.size(); }
    /// Confirmed keys that no removal holds.
    size_t confirmed() const { return _confirmed; }

private:
    // merges sorted, unique keys in; those out already are marked confirmed when confirmed is set
    void merge(const std::vector<Key> &keys, bool confirmed);

    std::vector<Entry> _entries; // ascending keys
    size_t _confirmed = 0;
};

} // namespace LMDB
