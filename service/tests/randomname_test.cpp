// Names of temporary exchanges: the prefix and eight lower-case letters, different each time.
#include <gtest/gtest.h>
#include <set>
#include "service/randomname.h"

TEST(RandomName, PrefixAndEightLettersThatDifferWithinOneSecond)
{
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i)
    {
        std::string name = RandomName("holdvane-");
        ASSERT_EQ(name.size(), 17u);
        EXPECT_EQ(name.compare(0, 9, "holdvane-"), 0);
        for (char c : name.substr(9)) EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
        names.insert(name);
    }
    // two services stopping in the same second must not share an exchange
    EXPECT_GT(names.size(), 95u);
}
