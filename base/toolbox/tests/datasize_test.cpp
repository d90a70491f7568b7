/*
 * Checks how DataSize turns a text such as "10GB" into a byte count and how it writes a count back
 * with a unit.
 */
#include "base/toolbox/datasize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using Kestrow::Toolbox::DataSize;

TEST(DataSize, ReadsSizeTexts)
{
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        std::string text;
        uint64_t bytes;
    };
    // An unknown unit is ignored and the number stands for bytes, so "10KiB" gives 10. Numbers
    // have single precision: near 123456789 the representable values lie 8 apart, and the nearest
    // is 123456792. 16777216TB is 2^64, one more than the type holds, and yields the maximum.
    const Case cases[] = {
        {"10GB", 10737418240ull},
        {"10gb", 10737418240ull},
        {"10 Gb", 10737418240ull},
        {"  10GB", 10737418240ull},
        {"10GBx", 10},
        {"10k", 10},
        {"10KiB", 10},
        {"10 gigabytes", 10},
        {"512", 512},
        {"0.5KB", 512},
        {"1e3KB", 1024000},
        {"3mb", 3145728},
        {"2TB", 2199023255552ull},
        {"1.5GB", 1610612736ull},
        {"1.1GB", 1181116032ull},
        {"123456789", 123456792},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"KB", 0},
        {"0", 0},
        {"0.4", 0},
        {"9.99", 9},
        // beyond what a count can hold, and below zero: defined answers
        {"-1", 0},
        {"-5GB", 0},
        {"-0", 0},
        {"16777216TB", max},
        {"1e30", max},
        {"1e39", max},
        {"1e38TB", max},
        {"8388608TB", 9223372036854775808ull},
        {"9223372036854775807", 9223372036854775808ull},
        {"4194304TB", 4611686018427387904ull},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DataSize(c.text).value(), c.bytes);
        EXPECT_EQ(static_cast<uint64_t>(DataSize(c.text.c_str())), c.bytes);
    }
}

TEST(DataSize, HumanReadable)
{
    struct Case
    {
        std::string size, text;
    };
    // The next unit is used only above 1024 of the current one, judged on the exact size: 1048576
    // stays "1024KB" while 1048577 becomes "1MB". Fractions are cut off, so 1536 gives "1KB".
    const Case cases[] = {
        {"0", "0B"},      {"1", "1B"},       {"1024", "1024B"},  {"1025", "1KB"},
        {"1536", "1KB"},  {"1MB", "1024KB"}, {"1048577", "1MB"}, {"1GB", "1024MB"},
        {"10GB", "10GB"}, {"1TB", "1024GB"}, {"1.5TB", "1TB"},   {"1e30", "16777215TB"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.size);
        DataSize size(c.size);
        EXPECT_EQ(size.humanReadable(), c.text);
        EXPECT_EQ(size.humanReadable(3), c.text);
    }
}
