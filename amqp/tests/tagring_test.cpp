// The ring of values under consecutive tags against an ordered map doing the same steps: acks in
// and out of order, multiple acks, growth while the oldest slot sits in the middle of the ring.
#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "amqp/tagring.h"

namespace AMQP
{
namespace
{

// one step: push tags first..last, then take one tag alone or every tag up to one
struct Step
{
    uint64_t first, last;
    uint64_t take;
    bool multiple;
};

std::vector<std::string> contents(TagRing<std::string> &ring)
{
    std::vector<std::string> values;
    ring.each([&](std::string &value) {
        values.push_back(value);
        return true;
    });
    return values;
}

TEST(TagRing, SettlesAsAnOrderedMapDoes)
{
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"in order", {{1, 3, 1, false}, {4, 4, 2, false}, {5, 5, 5, true}}},
        {"out of order, then the gap closes", {{1, 5, 3, false}, {6, 6, 1, false}, {7, 7, 2, true}}},
        {"unknown tags", {{1, 2, 9, false}, {3, 3, 0, true}, {4, 4, 3, false}}},
        {"growth with a wrapped head",
         {{1, 12, 10, true}, {13, 40, 11, false}, {41, 41, 30, true}, {42, 100, 0, false}, {101, 101, 101, true}}},
        {"everything settled, then on", {{1, 8, 8, true}, {9, 9, 9, false}, {10, 20, 15, false}, {21, 21, 21, true}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        TagRing<std::string> ring;
        std::map<uint64_t, std::string> expected;
        for (const Step &step : c.steps)
        {
            for (uint64_t tag = step.first; tag <= step.last; ++tag)
            {
                ASSERT_TRUE(ring.push(tag, std::to_string(tag)));
                expected[tag] = std::to_string(tag);
            }
            std::vector<std::string> taken, wanted;
            std::string value;
            if (step.multiple)
            {
                while (ring.takeFirst(step.take, value)) taken.push_back(value);
                while (!expected.empty() && expected.begin()->first <= step.take)
                {
                    wanted.push_back(expected.begin()->second);
                    expected.erase(expected.begin());
                }
            }
            else
            {
                if (ring.take(step.take, value)) taken.push_back(value);
                if (expected.count(step.take)) wanted.push_back(expected[step.take]);
                expected.erase(step.take);
            }
            EXPECT_EQ(taken, wanted);
            EXPECT_EQ(ring.size(), expected.size());
            std::vector<std::string> left;
            for (auto &entry : expected) left.push_back(entry.second);
            EXPECT_EQ(contents(ring), left);
        }
    }
}

TEST(TagRing, RefusesAnOlderTagAndStartsAnewWhenEmptiedOrMoved)
{
    TagRing<std::string> ring;
    ASSERT_TRUE(ring.push(5, "five"));
    ASSERT_TRUE(ring.push(6, "six"));
    EXPECT_FALSE(ring.push(4, "four"));
    EXPECT_EQ(ring.size(), 2u);

    TagRing<std::string> moved = std::move(ring);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(contents(moved), (std::vector<std::string>{"five", "six"}));
    // an emptied ring takes any tag, as after a channel failure tags start at 1 again
    ASSERT_TRUE(ring.push(1, "one"));
    std::string value;
    EXPECT_TRUE(ring.takeFirst(1, value));
    EXPECT_EQ(value, "one");
    EXPECT_FALSE(ring.takeFirst(100, value));
}

} // namespace
} // namespace AMQP
