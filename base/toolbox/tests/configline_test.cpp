/*
 * Checks ConfigLine::match against a regular expression that defines which lines are accepted and
 * how they split into name and value. Both sides are wrapped to return the same Result, so they
 * can be compared field by field. A hand-written table covers the notable cases, an exhaustive run
 * covers every short line over a small alphabet, and a last test feeds the matcher alone with very
 * long lines.
 */
#include "base/toolbox/configline.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using Kestrow::Toolbox::ConfigLine;

namespace
{

// the pattern the matcher stands in for, usable as a reference on short lines
const std::regex &reference()
{
    // The name group excludes just the space, ':' and '=', so other white space can end up inside
    // a name. The dot does not match a line feed or a carriage return, which is why such a byte
    // inside a value refuses the line.
    static const std::regex pattern("\\s*([^ :=]*)\\s*[:=]\\s*(.*)", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

struct Result
{
    bool matched;
    std::string name, value;
};

Result viaMatcher(const std::string &line)
{
    // The marker text reveals whether a refused line wrote to the output arguments; viaReference
    // returns the same marker on a mismatch.
    Result result{false, "untouched", "untouched"};
    result.matched = ConfigLine::match(line, result.name, result.value);
    return result;
}

Result viaReference(const std::string &line)
{
    std::smatch groups;
    if (!std::regex_match(line, groups, reference())) return {false, "untouched", "untouched"};
    return {true, groups[1].str(), groups[2].str()};
}

// Makes white space visible in failure messages, where lines that differ in a control character
// would otherwise look alike.
std::string printable(const std::string &line)
{
    std::string result;
    for (char c : line)
    {
        if (c == '\r')
            result += "\\r";
        else if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\v')
            result += "\\v";
        else if (c == '\f')
            result += "\\f";
        else
            result += c;
    }
    return "\"" + result + "\"";
}

} // namespace

TEST(ConfigLine, AcceptsAndRefusesWhatThePatternDoes)
{
    struct Case
    {
        std::string line;
        bool matched;
        std::string name, value;
    };
    // "name\v: x" keeps the vertical tab because the name group takes it greedily, while the
    // leading form feed of "\fname" falls to the blanks before the name. "name = \r" matches with
    // an empty value since the blanks after the separator swallow the carriage return; in "a\rb"
    // it sits behind a value character and the line is refused.
    const Case cases[] = {
        {"mapsize = 20GB", true, "mapsize", "20GB"},
        {"mapsize:20GB", true, "mapsize", "20GB"},
        {"  mapsize   =   20GB", true, "mapsize", "20GB"},
        {"name: a=b:c", true, "name", "a=b:c"},
        {"name: a = b", true, "name", "a = b"},
        {"name:", true, "name", ""},
        {"name =", true, "name", ""},
        {"= 5", true, "", "5"},
        {":", true, "", ""},
        {";x = 1", true, ";x", "1"},
        {"name\v: x", true, "name\v", "x"},
        {"\fname=\fx", true, "name", "x"},
        {"name = x\fy", true, "name", "x\fy"},
        {"first name: x", false, "", ""},
        {"name value", false, "", ""},
        {"name", false, "", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"name = a\rb", false, "", ""},
        {"name = \r", true, "name", ""},
        {"name = x\n", false, "", ""},
        {"name\r\n= x", true, "name\r\n", "x"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(printable(c.line));
        Result expected = viaReference(c.line);
        Result actual = viaMatcher(c.line);
        // Validates the table itself first, so a wrong row is not mistaken for a fault in the
        // matcher.
        ASSERT_EQ(expected.matched, c.matched) << "the table disagrees with the pattern";
        EXPECT_EQ(actual.matched, c.matched);
        if (!c.matched)
        {
            EXPECT_EQ(actual.name, "untouched");
            EXPECT_EQ(actual.value, "untouched");
            continue;
        }
        EXPECT_EQ(expected.name, c.name);
        EXPECT_EQ(expected.value, c.value);
        EXPECT_EQ(actual.name, c.name);
        EXPECT_EQ(actual.value, c.value);
    }
}

TEST(ConfigLine, AgreesWithThePatternOnEveryShortLine)
{
    // every line of up to five characters over an alphabet that holds each
    // class the pattern tells apart
    const std::string alphabet = {' ', '\t', '\v', '\r', '\n', ':', '=', 'a'};
    std::string line;
    size_t checked = 0;
    for (size_t length = 0; length <= 5; ++length)
    {
        // The digits form a counter in base 8, one digit per character and the lowest first; each
        // value selects one line of this length.
        std::vector<size_t> digits(length, 0);
        while (true)
        {
            line.clear();
            for (size_t d : digits) line += alphabet[d];
            Result expected = viaReference(line);
            Result actual = viaMatcher(line);
            ASSERT_EQ(actual.matched, expected.matched) << printable(line);
            if (expected.matched)
            {
                ASSERT_EQ(actual.name, expected.name) << printable(line);
                ASSERT_EQ(actual.value, expected.value) << printable(line);
            }
            ++checked;
            // Adding one carries like an odometer: a digit that reaches 8 returns to 0 and the
            // next one is raised. When the carry runs past the last digit, all lines of this
            // length are done. For length 0 that happens at once, after the single empty line.
            size_t position = 0;
            while (position < length && ++digits[position] == alphabet.size()) digits[position++] = 0;
            if (position == length) break;
        }
    }
    // The sum of 8^0 to 8^5: 1 + 8 + 64 + 512 + 4096 + 32768. It proves that the loop skipped
    // nothing.
    EXPECT_EQ(checked, 37449u);
}

TEST(ConfigLine, LongLinesDoNotExhaustTheStack)
{
    // The reference is left out here because std::regex may recurse with the length of the line.
    const std::string value(50000, 'v');
    const std::string name(50000, 'n');
    std::string n, v;

    ASSERT_TRUE(ConfigLine::match("storage = " + value, n, v));
    EXPECT_EQ(n, "storage");
    EXPECT_EQ(v, value);

    ASSERT_TRUE(ConfigLine::match(name + ":" + std::string(50000, ' ') + "x", n, v));
    EXPECT_EQ(n, name);
    EXPECT_EQ(v, "x");

    // Refusals at full length: first no separator at all, then a carriage return in the middle of
    // the value.
    EXPECT_FALSE(ConfigLine::match(name + " " + value, n, v));
    EXPECT_FALSE(ConfigLine::match("name = " + value + "\r" + value, n, v));
}
