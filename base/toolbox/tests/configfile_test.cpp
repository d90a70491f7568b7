/*
 * Writes small configuration files into a scratch directory, parses them with ConfigFile and
 * compares the resulting map and error text. Accepted input must give exactly the expected entries
 * and an empty error; refused input must name the file, and the line where one is at fault. The
 * later tests reuse one object over several parses, because a failed parse has to leave the
 * earlier entries alone while a successful one replaces them.
 */
#include "base/toolbox/configfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/toolbox/tests/scratchdir.h"

using Kestrow::Toolbox::ConfigFile;
using Entries = std::map<std::string, std::string>;

TEST(ConfigFile, ReadsEntries)
{
    struct Case
    {
        const char *what;
        std::string content;
        Entries entries;
    };
    // A comment needs its mark in the very first byte: "  ;x = 1" starts with a blank, so it
    // becomes an entry named ";x". Blanks are trimmed around name and value, but "a = b" keeps its
    // inner ones.
    const Case cases[] = {
        {"separators and blanks",
         "mapsize = 20GB\nstorage:/var/db\n  timeout   =   12   \n",
         {{"mapsize", "20GB"}, {"storage", "/var/db"}, {"timeout", "12"}}},
        {"only the first separator counts", "name: a=b:c\nother: a = b\n", {{"name", "a=b:c"}, {"other", "a = b"}}},
        {"empty values", "name:\nother =\n", {{"name", ""}, {"other", ""}}},
        {"empty name", "= 5\n", {{"", "5"}}},
        {"comments are judged by the first byte only", "# a: 1\n;b = 2\n  ;x = 1\n", {{";x", "1"}}},
        {"blank lines and tabs", "\n \t \n\tname\t=\tvalue\t\n", {{"name", "value"}}},
        {"last line without a line feed", "a = 1\nb = 2", {{"a", "1"}, {"b", "2"}}},
        {"carriage returns", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"names are case-sensitive", "Mode = x\nmode = y\n", {{"Mode", "x"}, {"mode", "y"}}},
        {"the same name twice keeps the second", "a = 1\na = 2\n", {{"a", "2"}}},
        {"nothing but comments", "# one\n; two\n\n", {}},
        {"a very long value", "storage = " + std::string(50000, 'x') + "\n", {{"storage", std::string(50000, 'x')}}},
        {"bytes outside ASCII", "n\xc3\xa4me = v\xc3\xa4lue\n", {{"n\xc3\xa4me", "v\xc3\xa4lue"}}},
    };
    ScratchDir dir;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        ConfigFile config;
        ASSERT_TRUE(config.parse(dir.write("config.txt", c.content))) << config.error();
        EXPECT_EQ(config.values(), c.entries);
        EXPECT_EQ(config.error(), "");
    }
}

TEST(ConfigFile, RefusesMalformedLinesWithTheirNumber)
{
    struct Case
    {
        std::string content;
        int line;
    };
    const Case cases[] = {
        {"first name: x\n", 1},
        {"name value\n", 1},
        {"# one\n; two\nbroken\n", 3},
        {"\n\n\n   # note\n", 4},
        {"a = 1\nb = 2\n" + std::string(50000, 'x') + "\n", 3},
        {"a = 1\rb\n", 1},
    };
    ScratchDir dir;
    for (const auto &c : cases)
    {
        // Cut to 40 characters so that the 50000-character case does not flood a failure message.
        SCOPED_TRACE(c.content.substr(0, 40));
        std::string file = dir.write("config.txt", c.content);
        ConfigFile config;
        EXPECT_FALSE(config.parse(file));
        EXPECT_EQ(config.error(), "Error on line " + std::to_string(c.line) + " in " + file);
        EXPECT_TRUE(config.values().empty());
    }
}

TEST(ConfigFile, FailedParseKeepsEarlierEntries)
{
    ScratchDir dir;
    ConfigFile config(dir.write("good.txt", "a = 1\n"));
    ASSERT_EQ(config.error(), "");

    const std::string missing = dir.path() + "/missing.txt";
    EXPECT_FALSE(config.parse(missing));
    EXPECT_EQ(config.error(), "File " + missing + " could not be opened");

    std::string bad = dir.write("bad.txt", "b = 2\nbroken\n");
    EXPECT_FALSE(config.parse(bad));
    EXPECT_EQ(config.error(), "Error on line 2 in " + bad);
    // "b = 2" was well formed and came before the broken line, yet it must not show up: entries
    // take effect only once the whole file has parsed.
    EXPECT_EQ(config.values(), (Entries{{"a", "1"}}));

    // a successful parse replaces the map whole and clears the error
    EXPECT_TRUE(config.parse(dir.write("other.txt", "c = 3\n")));
    EXPECT_EQ(config.error(), "");
    EXPECT_EQ(config.values(), (Entries{{"c", "3"}}));
    EXPECT_TRUE(config.parse(dir.write("empty.txt", "# nothing\n")));
    EXPECT_TRUE(config.values().empty());
}

TEST(ConfigFile, UnreadableFileIsNotAnEmptyFile)
{
    ScratchDir dir;
    ConfigFile config;
    // A directory may open for reading although its bytes cannot be read, so it has to be reported
    // like a missing file.
    EXPECT_FALSE(config.parse(dir.path()));
    EXPECT_EQ(config.error(), "File " + dir.path() + " could not be opened");
    EXPECT_FALSE(config.parse(""));
    EXPECT_EQ(config.error(), "File  could not be opened");
}

TEST(ConfigFile, Getters)
{
    ScratchDir dir;
    ConfigFile config(dir.write("config.txt", "a = 1\nempty =\n"));
    EXPECT_TRUE(config.exists("a"));
    EXPECT_TRUE(config.exists("empty"));
    EXPECT_FALSE(config.exists("A"));
    EXPECT_EQ(config.get("a"), "1");
    EXPECT_EQ(config["a"], "1");
    EXPECT_EQ(config.get("missing"), "");
    // Comparing addresses shows that both lookups return one shared empty text and that operator[]
    // does not insert an entry, as it would on a std::map.
    EXPECT_EQ(&config.get("missing"), &config["other"]);

    ConfigFile copy(config);
    EXPECT_EQ(copy.values(), config.values());
    ConfigFile assigned;
    assigned = copy;
    // Self-assignment must leave the entries intact.
    assigned = assigned;
    EXPECT_EQ(assigned.values(), config.values());
}
