#include "service/lmdb/outstanding.h"
#include <algorithm>

namespace LMDB
{

namespace
{

void sortUnique(std::vector<Key> &keys)
{
    // mostly in order already: settled as they were handed out
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

} // namespace

void Outstanding::add(const std::vector<Key> &keys)
{
    merge(keys, false);
}

void Outstanding::confirm(std::vector<Key> &keys)
{
    sortUnique(keys);
    merge(keys, true);
}

void Outstanding::merge(const std::vector<Key> &keys, bool confirmed)
{
    if (keys.empty()) return;
    // the usual case: everything new lies past what is out
    if (_entries.empty() || _entries.back().key < keys.front())
    {
        _entries.reserve(_entries.size() + keys.size());
        for (const Key &key : keys) _entries.push_back(Entry{key, confirmed});
        if (confirmed) _confirmed += keys.size();
        return;
    }
    std::vector<Entry> merged;
    merged.reserve(_entries.size() + keys.size());
    auto entry = _entries.begin();
    for (const Key &key : keys)
    {
        while (entry != _entries.end() && entry->key < key) merged.push_back(*entry++);
        if (entry != _entries.end() && entry->key == key)
        {
            if (confirmed && !entry->confirmed) ++_confirmed;
            merged.push_back(Entry{key, entry->confirmed || confirmed});
            ++entry;
            continue;
        }
        merged.push_back(Entry{key, confirmed});
        if (confirmed) ++_confirmed;
    }
    merged.insert(merged.end(), entry, _entries.end());
    _entries.swap(merged);
}

void Outstanding::release(std::vector<Key> &keys)
{
    if (keys.empty() || _entries.empty()) return;
    sortUnique(keys);
    // one walk over both, both in key order
    auto key = keys.begin();
    size_t kept = 0;
    for (const Entry &entry : _entries)
    {
        while (key != keys.end() && *key < entry.key) ++key;
        if (key != keys.end() && *key == entry.key && !entry.confirmed) continue;
        _entries[kept++] = entry;
    }
    _entries.resize(kept);
}

void Outstanding::forget(size_t count)
{
    if (count == 0) return;
    _confirmed -= count;
    size_t kept = 0;
    for (const Entry &entry : _entries)
    {
        if (count != 0 && entry.confirmed)
        {
            --count;
            continue;
        }
        _entries[kept++] = entry;
    }
    _entries.resize(kept);
}

} // namespace LMDB
