// The flat bookkeeping of keys out against the ordered sets it replaced, over many rounds of
// hand-outs, confirmations, releases and removals, in order and out of order, with confirmations
// and releases also while a removal holds keys.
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

// what the engine kept before: the keys out, the confirmed ones among them, and those a removal holds
struct Model
{
    std::set<Key> out, confirmed, removing;
};

TEST(Outstanding, AgreesWithOrderedSets)
{
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](uint64_t n) { return uint64_t(random() % n); };
        Outstanding outstanding;
        Model model;
        std::vector<Key> taken; // the keys of the removal that runs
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
                if (!model.removing.count(key)) model.confirmed.insert(key);
                model.out.insert(key);
            }
            for (const Key &key : released)
                if (!model.confirmed.count(key) && !model.removing.count(key)) model.out.erase(key);
            outstanding.confirm(confirmed);
            outstanding.release(released);

            if (!taken.empty() && below(2))
            {
                // the removal ends: some of its keys, counted from the front, are gone; the rest come back
                size_t done = below(taken.size() + 1);
                outstanding.finish(taken, done);
                for (size_t i = 0; i < taken.size(); ++i)
                {
                    model.removing.erase(taken[i]);
                    if (i < done)
                        model.out.erase(taken[i]);
                    else
                        model.confirmed.insert(taken[i]);
                }
                taken.clear();
            }
            else if (taken.empty() && below(2))
            {
                // a removal takes every confirmed key no other holds
                outstanding.take(taken);
                ASSERT_EQ(taken, std::vector<Key>(model.confirmed.begin(), model.confirmed.end()));
                model.removing.insert(model.confirmed.begin(), model.confirmed.end());
                model.confirmed.clear();
            }

            ASSERT_EQ(outstanding.size(), model.out.size());
            ASSERT_EQ(outstanding.confirmed(), model.confirmed.size());
            Outstanding::Walk walk(outstanding);
            for (int64_t due = -11; due <= 50; ++due)
                for (uint64_t sequence = 0; sequence < 8; ++sequence)
                    ASSERT_EQ(walk.out(Key(due, sequence)), model.out.count(Key(due, sequence)) == 1);
        }
    }
}

} // namespace
