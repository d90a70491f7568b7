// The committed golden vectors are what the generator makes with the
// independent encoder today, so neither can drift from the other.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::string run(const std::string &command)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    EXPECT_EQ(0, pclose(pipe)) << command;
    return output;
}

} // namespace

TEST(Vectors, CommittedFileMatchesGenerator)
{
    if (std::system("/usr/bin/python3 -c 'import pika' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-pika is not installed";
    std::string dir = std::string(TEST_DATA_DIR) + "/vectors";
    std::ifstream file(dir + "/vectors.txt");
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), run("/usr/bin/python3 '" + dir + "/make_vectors.py'"))
        << "regenerate with: /usr/bin/python3 make_vectors.py > vectors.txt";
}
