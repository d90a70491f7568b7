#pragma once
// What the tests of the reviver and its publisher share: names of a test's own, and the service's
// options from a configuration file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "service/options.h"
#include "service/tests/holdvaneenvironment.h"

namespace ServiceTest
{

// stem, then the running test's name and the process: a queue or a file no other test uses
inline std::string unique(const std::string &stem)
{
    return stem + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
           std::to_string(getpid());
}

// The service's options for a broker on 127.0.0.1:port from a configuration file of these lines, with
// nothing from the environment.
class Configured
{
public:
    Configured(int port, const std::vector<std::string> &lines)
        : _path(std::string(HOLDVANE_BINARY_DIR) + "/" + unique("options") + ".txt")
    {
        std::ofstream file(_path);
        file << "rabbitmq-address: amqp://127.0.0.1:" << port << "/\n";
        for (const std::string &line : lines) file << line << "\n";
        file.close();
        std::string program = "holdvane", flag = "--config-file";
        char *argv[] = {program.data(), flag.data(), _path.data(), nullptr};
        options = std::make_unique<Options>(3, argv);
    }
    ~Configured() { std::remove(_path.c_str()); }

    std::unique_ptr<Options> options;

private:
    HoldvaneEnvironment _environment;
    std::string _path;
};

} // namespace ServiceTest
