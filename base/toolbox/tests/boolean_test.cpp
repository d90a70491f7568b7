/*
 * Runs a table of texts through Boolean and checks that value() and the conversion to bool give
 * the same expected answer.
 */
#include "base/toolbox/boolean.h"

#include <gtest/gtest.h>

using Kestrow::Toolbox::Boolean;

TEST(Boolean, ReadsTruthValues)
{
    struct Case
    {
        const char *text;
        bool value;
    };
    // Leading digits decide, so "12abc" is true and "0x1" stops at its 0. 4294967296 is 2^32 and
    // reads false while one more reads true, as if the low 32 bits counted.
    const Case cases[] = {
        {"true", true},
        {"TRUE", true},
        {"Yes", true},
        {"ON", true},
        {"on", true},
        {"1", true},
        {"42", true},
        {"12abc", true},
        {"-1", true},
        {"4294967297", true},
        {"99999999999999999999", true},
        {"0", false},
        {"-", false},
        {"00", false},
        {"4294967296", false},
        {"0x1", false},
        {"false", false},
        {"no", false},
        {"off", false},
        {" 1", false},
        {"+1", false},
        {"truex", false},
        {" true", false},
        {"y", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        Boolean boolean(c.text);
        EXPECT_EQ(boolean.value(), c.value);
        EXPECT_EQ(static_cast<bool>(boolean), c.value);
    }
}
