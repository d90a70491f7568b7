// The flat bookkeeping of keys out against the two ordered sets it replaced, over many rounds of
// hand-outs, confirmations, releases and removals, in order and out of order.
#include <gtest/gtest.h>
#include <cstdint>
#include <random>
#include <set>
#include <vector>
#include "service/lmdb/outstanding.h"

namespace
{

using LMDB::Key;
using LMDB::Outstanding;

// what the engine kept before: the keys out, and the confirmed ones among them
struct Model
{
    std::set<Key> out, confirmed;
};

std::vector<Key> confirmedOf(const Outstanding &outstanding)
{
    std::vector<Key> keys;
    outstanding.eachConfirmed([&](const Key &key) {
        keys.push_back(key);
        return true;
    });
    return keys;
}

TEST(Outstanding, AgreesWithOrderedSets)
{
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](uint64_t n) { return uint64_t(random() % n); };
        Outstanding outstanding;
        Model model;
        for (int round = 0; round < 300; ++round)
        {
            // a walk hands out keys that are not out, ascending
            std::set<Key> handed;
            for (int i = 0, n = int(below(20)); i < n; ++i)
            {
                Key key(int64_t(below(60)) - 10, below(8));
                if (!model.out.count(key)) handed.insert(key);
            }
            std::vector<Key> keys(handed.begin(), handed.end());
            outstanding.add(keys);
            model.out.insert(handed.begin(), handed.end());

            // settled in any order, repeated, and some never handed out
            std::vector<Key> confirmed, released;
            for (int i = 0, n = int(below(12)); i < n; ++i)
            {
                Key key(int64_t(below(60)) - 10, below(8));
                (below(2) ? confirmed : released).push_back(key);
            }
            for (const Key &key : confirmed)
            {
                model.confirmed.insert(key);
                model.out.insert(key);
            }
            for (const Key &key : released)
                if (!model.confirmed.count(key)) model.out.erase(key);
            outstanding.confirm(confirmed);
            outstanding.release(released);

            // some of the confirmed ones removed, counted from the front
            size_t removed = below(model.confirmed.size() + 1);
            outstanding.forget(removed);
            for (size_t i = 0; i < removed; ++i)
            {
                model.out.erase(*model.confirmed.begin());
                model.confirmed.erase(model.confirmed.begin());
            }

            ASSERT_EQ(outstanding.size(), model.out.size());
            ASSERT_EQ(outstanding.confirmed(), model.confirmed.size());
            ASSERT_EQ(confirmedOf(outstanding), std::vector<Key>(model.confirmed.begin(), model.confirmed.end()));
            Outstanding::Walk walk(outstanding);
            for (int64_t due = -11; due <= 50; ++due)
                for (uint64_t sequence = 0; sequence < 8; ++sequence)
                    ASSERT_EQ(walk.out(Key(due, sequence)), model.out.count(Key(due, sequence)) == 1);
        }
    }
}

} // namespace
