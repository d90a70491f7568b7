/*
 * Exercises Options with its three sources: command line, environment and configuration file.
 * Command-line tests build a writable argument vector through a helper, since getopt reorders it,
 * and environment tests set variables through an object that removes them again. The tests pin
 * down which writings are accepted, which error text stays, what counts as given and that a later
 * source overrides an earlier one. Because getopt keeps its state for the whole process, some
 * tests run several scans in a row to show that none affects the next.
 */
#include "base/toolbox/options.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "base/toolbox/tests/scratchdir.h"

using Kestrow::Toolbox::Options;

namespace
{

// the service's table, which has names that share long prefixes
const char *const names[] = {"rabbitmq-address",
                             "rabbitmq-queue",
                             "rabbitmq-exchange",
                             "rabbitmq-usereplyto",
                             "rabbitmq-routingkey",
                             "rabbitmq-qos",
                             "rabbitmq-throttle",
                             "rabbitmq-batchsize",
                             "mode",
                             "storage",
                             "shutdown",
                             "mapsize",
                             "groupsize",
                             "batchsize",
                             "treshold",
                             "timeout",
                             "min-delay",
                             "max-delay",
                             "www-ip",
                             "www-port",
                             "config-file",
                             nullptr};

// A small table of its own for the flag tests, as the two-list constructor takes value options and
// flags separately; both lists need the closing null.
const char *const values[] = {"mode", "level", nullptr};
const char *const flags[] = {"verbose", "dry-run", nullptr};

// a writable argument vector, as getopt wants one
class Arguments
{
public:
    Arguments(std::vector<std::string> args) : _strings(std::move(args))
    {
        // The scan treats argv[0] as the program, so a name goes in front and the tests list only
        // real arguments.
        _strings.insert(_strings.begin(), "program");
        // Pointers are taken only after the last change to the strings, because inserting moves
        // them and would leave earlier pointers dangling. For the same reason a copy of this
        // object would still point into the strings of the original.
        for (auto &s : _strings) _pointers.push_back(s.data());
        // argv[argc] must be null by convention; it is not counted in argc().
        _pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(_strings.size()); }
    char **argv() { return _pointers.data(); }

private:
    std::vector<std::string> _strings;
    std::vector<char *> _pointers;
};

// The argument vector is gone when this returns, so whatever a test reads from the options
// afterwards must be held by the store itself.
bool parse(Options &options, std::vector<std::string> args)
{
    Arguments arguments(std::move(args));
    return options.parse(arguments.argc(), arguments.argv());
}

// environment variables of one test, removed afterwards
class Environment
{
public:
    void set(const std::string &name, const std::string &value)
    {
        setenv(name.c_str(), value.c_str(), 1);
        _names.push_back(name);
    }
    // Removes the variables instead of restoring earlier values, so tests should use names that
    // nothing else sets. It also runs when an ASSERT leaves the test early.
    ~Environment()
    {
        for (const auto &name : _names) unsetenv(name.c_str());
    }

private:
    std::vector<std::string> _names;
};

} // namespace

TEST(Options, WritingsOfAnOption)
{
    // One or two dashes, and a value attached with '=' or given as the next argument, are equal. A
    // shortened name works while it is unambiguous: "rabbitmq-qo" fits only rabbitmq-qos. When an
    // option is repeated, the last value wins.
    const std::vector<std::vector<std::string>> cases = {
        {"--rabbitmq-qos=5"},
        {"-rabbitmq-qos", "5"},
        {"--rabbitmq-qos", "5"},
        {"-rabbitmq-qos=5"},
        {"--rabbitmq-qo", "5"},
        {"-rabbitmq-qo=5"},
        {"--rabbitmq-qos", "4", "--rabbitmq-qos", "5"},
    };
    for (const auto &args : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        Options options(names);
        EXPECT_TRUE(parse(options, args)) << options.error();
        EXPECT_EQ(options.error(), "");
        EXPECT_EQ(options.get("rabbitmq-qos"), "5");
        EXPECT_TRUE(options.contains("rabbitmq-qos"));
        EXPECT_FALSE(options.contains("rabbitmq-queue"));
        // A value given as a separate argument is consumed and must not turn up among the
        // positional ones.
        EXPECT_EQ(options.argc(), 0u);
    }
}

TEST(Options, CommandLineErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string error;
        std::string mode;
    };
    // Scanning goes on after an error, so a correct --mode is applied even behind an unknown
    // option. In the last row --storage takes "--foo" as its value, although it looks like an
    // option, and so there is no error.
    const Case cases[] = {
        // prefix of both rabbitmq-qos and rabbitmq-queue
        {{"--rabbitmq-q", "5", "--mode=delayer"}, "Unrecognized option", "delayer"},
        {{"--rabbitmq"}, "Unrecognized option", ""},
        {{"--foo", "--mode=delayer"}, "Unrecognized option", "delayer"},
        {{"-x", "--mode", "reviver"}, "Unrecognized option", "reviver"},
        {{"--mode=reviver", "--storage"}, "Value missing for option", "reviver"},
        {{"--mode"}, "Value missing for option", ""},
        // the last error met is the one kept
        {{"--foo", "--mode"}, "Value missing for option", ""},
        {{"--storage", "--foo"}, "", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Options options(names);
        EXPECT_EQ(parse(options, c.args), c.error.empty());
        EXPECT_EQ(options.error(), c.error);
        EXPECT_EQ(options.get("mode"), c.mode);
        // An option whose value is missing does not count as given.
        EXPECT_EQ(options.contains("mode"), !c.mode.empty());
    }
}

TEST(Options, PositionalArguments)
{
    Options options(names);
    // A lone "-" is an ordinary argument. The "--" ends the options and is dropped itself, so
    // "--storage" and "x" after it are positional.
    Arguments arguments({"one", "--mode", "delayer", "two", "-", "--timeout=4", "three", "--", "--storage", "x"});
    ASSERT_TRUE(options.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(options.get("mode"), "delayer");
    EXPECT_EQ(options.get("timeout"), "4");
    EXPECT_FALSE(options.contains("storage"));
    std::vector<std::string> positional;
    for (size_t i = 0; i < options.argc(); ++i) positional.push_back(options.arg(i));
    EXPECT_EQ(positional, (std::vector<std::string>{"one", "two", "-", "three", "--storage", "x"}));
    // Six arguments have the indexes 0 to 5; from there on arg() answers with an empty text
    // instead of failing.
    EXPECT_EQ(options.arg(6), "");
    EXPECT_EQ(options.arg(1000), "");

    // a second store over the same, now permuted, vector sees the same line
    Options again(names);
    // Permuting has moved the options and the "--" ahead of the other arguments. "--storage"
    // therefore still stands behind the "--" and is not read as an option this time either.
    ASSERT_TRUE(again.parse(arguments.argc(), arguments.argv()));
    EXPECT_EQ(again.get("mode"), "delayer");
    EXPECT_EQ(again.get("timeout"), "4");
    ASSERT_EQ(again.argc(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(again.arg(i), positional[i]);
}

TEST(Options, RepeatedScansStartAfresh)
{
    // a scan that stopped inside its arguments must not leak into the next one
    Options first(names);
    // Meets an unknown option and then a missing value, with non-options in between. Its argument
    // vector is destroyed before the second scan, so any position getopt kept from it would be
    // stale.
    EXPECT_FALSE(parse(first, {"a", "--foo", "b", "--mode"}));
    Options second(names);
    EXPECT_TRUE(parse(second, {"--mode", "both", "c"})) << second.error();
    EXPECT_EQ(second.get("mode"), "both");
    ASSERT_EQ(second.argc(), 1u);
    EXPECT_EQ(second.arg(0), "c");

    // nor may the ordering of the earlier scan
    Options third(names);
    third.setPermute(false);
    EXPECT_TRUE(parse(third, {"--mode", "both", "stop", "--timeout", "4"}));
    EXPECT_FALSE(third.contains("timeout"));
    // "stop", "--timeout" and "4": everything from the first non-option on is positional.
    EXPECT_EQ(third.argc(), 3u);
}

TEST(Options, WithoutPermutingTheScanStopsAtTheFirstNonOption)
{
    Options options(names);
    options.setPermute(false);
    EXPECT_TRUE(parse(options, {"--mode", "delayer", "stop", "--timeout", "4"}));
    EXPECT_EQ(options.get("mode"), "delayer");
    EXPECT_FALSE(options.contains("timeout"));
    // ASSERT, because the indexes below rely on the count.
    ASSERT_EQ(options.argc(), 3u);
    EXPECT_EQ(options.arg(0), "stop");
    EXPECT_EQ(options.arg(2), "4");
}

TEST(Options, Flags)
{
    Options options(values, flags);
    EXPECT_TRUE(parse(options, {"--verbose", "--mode", "x"}));
    EXPECT_TRUE(options.contains("verbose"));
    EXPECT_FALSE(options.contains("dry-run"));
    // a flag carries no text, and get with a fallback only answers for value options
    EXPECT_EQ(options.get("verbose"), "");
    // contains() is true for this flag, so the fallback shows that get looks at value options and
    // not merely at what was given.
    EXPECT_EQ(options.get("verbose", "fallback"), "fallback");

    Options attached(values, flags);
    // A flag takes no value on the command line, and attaching one must not set it.
    EXPECT_FALSE(parse(attached, {"--dry-run=yes"}));
    EXPECT_EQ(attached.error(), "Unrecognized option");
    EXPECT_FALSE(attached.contains("dry-run"));
}

TEST(Options, FlagsFromFileAndEnvironment)
{
    struct Case
    {
        std::string text;
        bool set;
    };
    // Just "0" and the exact lower-case "false" leave a flag unset; any other text here sets it,
    // even "no" and the empty one. This is not the rule of Boolean, which reads both of those as
    // false.
    const Case cases[] = {{"0", false}, {"false", false}, {"1", true}, {"", true},
                          {"no", true}, {"FALSE", true},  {"00", true}};
    ScratchDir dir;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        Options fromFile(values, flags);
        ASSERT_TRUE(fromFile.parse(dir.write("flags.txt", "verbose = " + c.text + "\n"))) << fromFile.error();
        EXPECT_EQ(fromFile.contains("verbose"), c.set);

        // Lives for one round of the loop, so the variable is removed before the next text is
        // tried.
        Environment environment;
        // The variable for dry-run: the prefix is written in upper case and the '-' becomes '_'.
        environment.set("KESTROWTEST_DRY_RUN", c.text);
        Options fromEnvironment(values, flags);
        EXPECT_TRUE(fromEnvironment.parseEnv("kestrowtest"));
        EXPECT_EQ(fromEnvironment.contains("dry-run"), c.set);
        EXPECT_FALSE(fromEnvironment.contains("verbose"));
    }
}

TEST(Options, Environment)
{
    Environment environment;
    environment.set("KESTROWTEST_MIN_DELAY", "30");
    environment.set("KESTROWTEST_MODE", "");
    // The same letters in lower case are a different variable, which parseEnv must not look at.
    environment.set("kestrowtest_timeout", "9");
    Options options(names);
    EXPECT_TRUE(options.parseEnv("kestrowtest"));
    EXPECT_EQ(options.get("min-delay"), "30");
    // set to the empty text still counts as given, and wins over a fallback
    EXPECT_TRUE(options.contains("mode"));
    EXPECT_EQ(options.get("mode", "both"), "");
    // the variable name is upper case only
    EXPECT_FALSE(options.contains("timeout"));
    EXPECT_EQ(options.get("timeout", "120"), "120");
    EXPECT_EQ(options.error(), "");
}

TEST(Options, ConfigurationFile)
{
    ScratchDir dir;
    Options options(names);
    // Both separators of the file format work here too.
    ASSERT_TRUE(options.parse(dir.write("good.txt", "mode = delayer\ntimeout: 30\n"))) << options.error();
    EXPECT_EQ(options.get("mode"), "delayer");
    EXPECT_EQ(options.get("timeout"), "30");
    EXPECT_TRUE(options.contains("timeout"));

    // one unknown name refuses the whole file
    std::string bad = dir.write("bad.txt", "mode = reviver\nstorage = /x\nunknown = 1\n");
    EXPECT_FALSE(options.parse(bad));
    EXPECT_EQ(options.error(), "Unsupported option unknown in " + bad);
    // "mode = reviver" stands before the unknown name, so keeping "delayer" shows that the names
    // are checked before anything is applied.
    EXPECT_EQ(options.get("mode"), "delayer");
    EXPECT_FALSE(options.contains("storage"));

    std::string broken = dir.write("broken.txt", "mode\n");
    EXPECT_FALSE(options.parse(broken));
    // Errors from reading the file are passed on with the same text that ConfigFile reports.
    EXPECT_EQ(options.error(), "Error on line 1 in " + broken);
    EXPECT_FALSE(options.parse(dir.path() + "/missing.txt"));
    EXPECT_EQ(options.error(), "File " + dir.path() + "/missing.txt could not be opened");
    EXPECT_FALSE(options.parse(dir.path()));
    EXPECT_EQ(options.error(), "File " + dir.path() + " could not be opened");

    EXPECT_TRUE(options.parse(dir.write("more.txt", "storage = /y\n")));
    // Success clears the error left by the failed calls above.
    EXPECT_EQ(options.error(), "");
    EXPECT_EQ(options.get("storage"), "/y");
    // A second file adds to the store: mode comes from the first file and stays, whereas
    // ConfigFile itself replaces its entries on each successful parse.
    EXPECT_EQ(options.get("mode"), "delayer");
}

TEST(Options, LaterSourcesOverrideEarlierOnes)
{
    ScratchDir dir;
    Environment environment;
    environment.set("KESTROWTEST_STORAGE", "env");
    environment.set("KESTROWTEST_MODE", "env");
    Options options(names);
    // The order of the calls sets the precedence. Each option is set by a different number of
    // sources: timeout by the file alone, storage by file and environment, mode by all three.
    ASSERT_TRUE(options.parse(dir.write("config.txt", "mode = file\nstorage = file\ntimeout = file\n")));
    ASSERT_TRUE(options.parseEnv("kestrowtest"));
    ASSERT_TRUE(parse(options, {"--mode", "line"}));
    EXPECT_EQ(options.get("timeout"), "file");
    EXPECT_EQ(options.get("storage"), "env");
    EXPECT_EQ(options.get("mode"), "line");
}

TEST(Options, Getters)
{
    Options options(names);
    // A known option that nobody gave and a name that does not exist answer alike, with an empty
    // text or the fallback; neither is an error.
    EXPECT_EQ(options.get("storage"), "");
    EXPECT_EQ(options.get("storage", "x"), "x");
    EXPECT_EQ(options.get("no-such-option"), "");
    EXPECT_EQ(options.get("no-such-option", std::string("y")), "y");
    EXPECT_FALSE(options.contains("no-such-option"));
    // names are case-sensitive
    EXPECT_FALSE(parse(options, {"--MODE", "x"}));
    EXPECT_FALSE(options.contains("mode"));
    // An unknown option does not consume the argument after it, so "x" is left over as a
    // positional one.
    ASSERT_EQ(options.argc(), 1u);
    EXPECT_EQ(options.arg(0), "x");
}
