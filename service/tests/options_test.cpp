#include "service/options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/toolbox/tests/scratchdir.h"
#include "service/tests/holdvaneenvironment.h"

namespace
{

class ServiceOptions : public ::testing::Test
{
protected:
    // the options read from this command line (the program name comes first)
    Options make(std::vector<std::string> args)
    {
        _strings = std::move(args);
        _strings.insert(_strings.begin(), "holdvane");
        _pointers.clear();
        for (auto &s : _strings) _pointers.push_back(s.data());
        _pointers.push_back(nullptr);
        return Options(static_cast<int>(_strings.size()), _pointers.data());
    }

    // the message that reading this command line fails with
    std::string failure(std::vector<std::string> args)
    {
        try
        {
            make(std::move(args));
        }
        catch (const std::runtime_error &error)
        {
            return error.what();
        }
        return "(no error)";
    }

    std::string config(const std::string &content) { return dir.write("holdvane.txt", content); }

    ScratchDir dir;
    HoldvaneEnvironment environment;

private:
    std::vector<std::string> _strings;
    std::vector<char *> _pointers;
};

} // namespace

TEST_F(ServiceOptions, FileEnvironmentAndCommandLineInThisOrder)
{
    std::string file = config("storage = file\nshutdown = file\nwww-port = file\nwww-ip = file\n");
    environment.set("HOLDVANE_SHUTDOWN", "env");
    environment.set("HOLDVANE_WWW_PORT", "env");
    environment.set("HOLDVANE_WWW_IP", "");
    environment.set("HOLDVANE_TIMEOUT", "env");
    Options options = make({"--config-file", file, "--www-port", "line", "--treshold=line"});
    EXPECT_EQ(options.get("storage"), "file");
    EXPECT_EQ(options.get("shutdown"), "env");
    EXPECT_EQ(options.get("www-port"), "line");
    EXPECT_EQ(options.get("timeout"), "env");
    EXPECT_EQ(options.get("treshold"), "line");
    // an empty variable is given and overrides the file
    EXPECT_EQ(options.get("www-ip"), "");
    EXPECT_EQ(options.get("www-ip", "0.0.0.0"), "");
    EXPECT_EQ(options.get("min-delay", "0"), "0");
    EXPECT_EQ(options.get("mode", "both"), "both");
}

TEST_F(ServiceOptions, TheFileComesFromTheEnvironmentOrTheCommandLine)
{
    std::string fromEnvironment = dir.write("env.txt", "storage = env\n");
    std::string fromLine = dir.write("line.txt", "storage = line\n");
    // a config-file line inside a file names no further file
    std::string inner = dir.write("inner.txt", "config-file = " + fromLine + "\n");
    environment.set("HOLDVANE_CONFIG_FILE", fromEnvironment);
    EXPECT_EQ(make({}).get("storage"), "env");
    EXPECT_EQ(make({"--config-file=" + fromLine}).get("storage"), "line");
    EXPECT_EQ(make({"-config-file", inner}).get("storage"), "");
}

TEST_F(ServiceOptions, DerivedSizes)
{
    const auto max = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        std::string file;
        std::vector<std::string> args;
        uint64_t groupsize;
        int32_t batchsize;
    };
    const Case cases[] = {
        {"", {}, 50, 250},
        {"rabbitmq-qos = 1\n", {}, 0, 250},
        {"rabbitmq-qos = 3\n", {}, 1, 250},
        {"groupsize = 500\nrabbitmq-qos = 100\n", {}, 100, 250},
        {"groupsize = 20\n", {}, 20, 250},
        {"", {"--rabbitmq-qos", "12abc", "--groupsize", "x"}, 0, 250},
        {"", {"--rabbitmq-qos", " 40"}, 20, 250},
        // a negative group size is a huge one, cut to the prefetch
        {"", {"--groupsize", "-5"}, 100, 250},
        // -1 widens to the largest count, and so does its half read back
        {"", {"--rabbitmq-qos", "-1"}, max, 250},
        {"", {"--rabbitmq-qos", "4294967396"}, 50, 250},
        {"rabbitmq-throttle = 9\n", {}, 50, 2},
        {"rabbitmq-batchsize = 7\n", {}, 50, 7},
        {"rabbitmq-batchsize = 7\nbatchsize = 3\n", {}, 50, 3},
        {"rabbitmq-throttle = 9\nbatchsize = 3\n", {}, 50, 3},
        {"", {"--rabbitmq-throttle", "-8"}, 50, -2},
        {"", {"--batchsize", "4294967297"}, 50, 1},
        {"", {"--rabbitmq-batchsize", ""}, 50, 0},
        {"", {"--batchsize", "-3"}, 50, -3},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.file + ::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("--config-file");
        args.push_back(config(c.file));
        Options options = make(args);
        EXPECT_EQ(options.groupsize(), c.groupsize);
        EXPECT_EQ(options.batchsize(), c.batchsize);
    }
}

TEST_F(ServiceOptions, EmptyPrefetchFromTheEnvironment)
{
    environment.set("HOLDVANE_RABBITMQ_QOS", "");
    Options options = make({"--config-file", config("rabbitmq-qos = 100\n")});
    EXPECT_EQ(options.get("rabbitmq-qos", "100"), "");
    EXPECT_EQ(Options::number(options.get("rabbitmq-qos", "100")), 0);
    EXPECT_EQ(options.groupsize(), 0u);
}

TEST_F(ServiceOptions, Numbers)
{
    struct Case
    {
        std::string text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  42", 42},
        {"+7", 7},
        {"-7", -7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"4294967297", 1},
        {"99999999999999999999", -1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Options::number(c.text), c.value);
    }
}

TEST_F(ServiceOptions, Modes)
{
    std::string file = config("");
    for (const char *mode : {"both", "delayer", "reviver"})
    {
        EXPECT_EQ(make({"--config-file", file, "--mode", mode}).get("mode"), mode);
    }
    EXPECT_EQ(failure({"--config-file", file, "--mode=Both"}), "Unknown operation mode Both");
    EXPECT_EQ(failure({"--config-file", file, "--mode="}), "Unknown operation mode ");
    EXPECT_EQ(failure({"--config-file", config("mode = none\n")}), "Unknown operation mode none");
    environment.set("HOLDVANE_MODE", "");
    EXPECT_EQ(failure({"--config-file", file}), "Unknown operation mode ");
}

TEST_F(ServiceOptions, Failures)
{
    const std::string missing = dir.path() + "/missing.txt";
    const std::string broken = dir.write("broken.txt", "# fine\nmode both\n");
    const std::string unsupported = dir.write("unsupported.txt", "mode = both\nverbose = 1\n");
    const std::string good = config("");
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--config-file", missing, "--mode", "both", "--storage", "/x"},
         "Failed to parse config file " + missing + ": File " + missing + " could not be opened"},
        {{"--config-file", dir.path()},
         "Failed to parse config file " + dir.path() + ": File " + dir.path() + " could not be opened"},
        {{"--config-file", broken}, "Failed to parse config file " + broken + ": Error on line 2 in " + broken},
        {{"--config-file", unsupported},
         "Failed to parse config file " + unsupported + ": Unsupported option verbose in " + unsupported},
        // the command line is checked before any file is read
        {{"--config-file", missing, "--foo"}, "Failed to parse command line arguments: Unrecognized option"},
        {{"--config-file", good, "--rabbitmq", "x"}, "Failed to parse command line arguments: Unrecognized option"},
        {{"--config-file", good, "--mode"}, "Failed to parse command line arguments: Value missing for option"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(failure(c.args), c.message);
    }
}

TEST_F(ServiceOptions, TheDefaultFileMustExist)
{
    struct stat info;
    if (stat("/etc/kestrow/holdvane.txt", &info) == 0) GTEST_SKIP() << "this machine has a default configuration file";
    EXPECT_EQ(failure({"--mode", "both"}), "Failed to parse config file /etc/kestrow/holdvane.txt: "
                                           "File /etc/kestrow/holdvane.txt could not be opened");
}
