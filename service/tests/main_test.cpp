// Runs the built holdvane binary (its usage text is kept in tests/usage.txt) and checks what a user sees: the streams
// and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/toolbox/tests/scratchdir.h"

extern char **environ;

namespace
{

struct Outcome
{
    int status;
    std::string out, err;
};

std::string drain(int fd)
{
    std::string result;
    char buffer[4096];
    ssize_t size;
    while ((size = read(fd, buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR))
    {
        if (size > 0) result.append(buffer, size);
    }
    close(fd);
    return result;
}

// runs the program as "holdvane" with these arguments and these HOLDVANE_*
// variables in place of any that the test's own environment has
Outcome launch(const std::vector<std::string> &args, const std::vector<std::string> &variables = {})
{
    std::vector<std::string> strings = {"holdvane"};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment = variables;
    // a killed process of an earlier run can leave its counters file in /dev/shm; a new process with
    // the same pid then warns on stderr, which these tests compare byte for byte
    environment.push_back("MONGOC_DISABLE_SHM=1");
    for (char **entry = environ; *entry; ++entry)
    {
        if (std::string(*entry).compare(0, 9, "HOLDVANE_") != 0) environment.push_back(*entry);
    }
    std::vector<char *> envp;
    for (auto &s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        execve(HOLDVANE_PROGRAM, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // both texts are far below a pipe's capacity, so reading one after the other cannot stall
    Outcome outcome{-1, drain(out[0]), drain(err[0])};
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string golden()
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/tests/usage.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Holdvane, FailedStartsShowTheMessageAndTheUsage)
{
    ScratchDir dir;
    std::string good = dir.write("holdvane.txt", "mode = both\n");
    std::string unsupported = dir.write("unsupported.txt", "colour = blue\n");
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> variables;
        std::string err;
    };
    const Case cases[] = {
        {{"--config-file", "/nonexistent"},
         {},
         "Failed to parse config file /nonexistent: File /nonexistent could not be opened\n"},
        {{},
         {"HOLDVANE_CONFIG_FILE=/nonexistent"},
         "Failed to parse config file /nonexistent: File /nonexistent could not be opened\n"},
        {{"--config-file", unsupported},
         {},
         "Failed to parse config file " + unsupported + ": Unsupported option colour in " + unsupported + "\n"},
        {{"--config-file", good, "--mode", "Both"}, {}, "Unknown operation mode Both\n"},
        {{"--config-file", good}, {"HOLDVANE_MODE="}, "Unknown operation mode \n"},
        {{"--config-file", good, "--colour", "blue"},
         {},
         "Failed to parse command line arguments: Unrecognized option\n"},
        {{"--config-file", good, "--mode"}, {}, "Failed to parse command line arguments: Value missing for option\n"},
    };
    const std::string usage = golden();
    ASSERT_EQ(std::count(usage.begin(), usage.end(), '\n'), 37);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.variables));
        Outcome outcome = launch(c.args, c.variables);
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.out, usage);
    }
}

TEST(Holdvane, ValidConfigurationRunsUntilTheBrokerFails)
{
    ScratchDir dir;
    // a line far longer than any sensible one must not bring the process down; the broker's
    // name cannot be resolved, so the service ends at once with its connection error
    std::string file =
        dir.write("holdvane.txt", "# sample\nmode: delayer\nstorage = " + dir.path() +
                                      "\nmapsize = 1GB\nrabbitmq-address = amqp://" + std::string(50000, 'h') + "/\n");
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--config-file", file}, {"-config-file=" + file, "--mode", "reviver", "extra"}})
    {
        SCOPED_TRACE(::testing::PrintToString(args));
        Outcome outcome = launch(args, {"HOLDVANE_TIMEOUT=5", "HOLDVANE_WWW_PORT=0"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("] RabbitMQ connection error: "), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Usage"), std::string::npos);
    }
}
