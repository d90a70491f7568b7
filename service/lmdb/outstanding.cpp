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
        for (const Key &key : keys) _entries.push_back(Entry{key, confirmed ? State::confirmed : State::out});
        if (confirmed) _confirmed += keys.size();
        return;
    }
    // the usual confirmation: every key is out already and only its state changes, in place. At
    // the first that is not, the full merge below takes over; what was marked stays marked.
    if (confirmed)
    {
        auto entry = _entries.begin();
        auto key = keys.begin();
        for (; key != keys.end(); ++key)
        {
            while (entry != _entries.end() && entry->key < *key) ++entry;
            if (entry == _entries.end() || !(entry->key == *key)) break;
            if (entry->state == State::out)
            {
                entry->state = State::confirmed;
                ++_confirmed;
            }
        }
        if (key == keys.end()) return;
    }
    std::vector<Entry> merged;
    merged.reserve(_entries.size() + keys.size());
    auto entry = _entries.begin();
    for (const Key &key : keys)
    {
        while (entry != _entries.end() && entry->key < key) merged.push_back(*entry++);
        if (entry != _entries.end() && entry->key == key)
        {
            State state = entry->state;
            if (confirmed && state == State::out)
            {
                state = State::confirmed;
                ++_confirmed;
            }
            merged.push_back(Entry{key, state});
            ++entry;
            continue;
        }
        merged.push_back(Entry{key, confirmed ? State::confirmed : State::out});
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
        if (key != keys.end() && *key == entry.key && entry.state == State::out) continue;
        _entries[kept++] = entry;
    }
    _entries.resize(kept);
}

void Outstanding::take(std::vector<Key> &keys)
{
    if (_confirmed == 0) return;
    for (Entry &entry : _entries)
    {
        if (entry.state != State::confirmed) continue;
        entry.state = State::removing;
        keys.push_back(entry.key);
    }
    _confirmed = 0;
}

void Outstanding::finish(const std::vector<Key> &keys, size_t done)
{
    if (keys.empty()) return;
    // one walk over both, both in key order: removals mostly take the front
    auto key = keys.begin();
    auto removed = keys.begin() + ptrdiff_t(std::min(done, keys.size()));
    size_t kept = 0;
    for (const Entry &entry : _entries)
    {
        while (key != keys.end() && *key < entry.key) ++key;
        if (key != keys.end() && *key == entry.key && entry.state == State::removing)
        {
            if (key < removed) continue;
            _entries[kept++] = Entry{entry.key, State::confirmed};
            ++_confirmed;
            continue;
        }
        _entries[kept++] = entry;
    }
    _entries.resize(kept);
}

} // namespace LMDB
