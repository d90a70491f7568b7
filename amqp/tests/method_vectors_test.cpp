// The committed frame vectors are what make_method_vectors.py makes with
// python3-pika today, so that the table and its generator cannot drift apart.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <gtest/gtest.h>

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

TEST(MethodVectors, CommittedFileMatchesGenerator)
{
    if (std::system("/usr/bin/python3 -c 'import pika' >/dev/null 2>&1") != 0)
    {
        GTEST_SKIP() << "python3-pika is not installed";
    }
    std::string dir = std::string(TEST_DATA_DIR) + "/vectors";
    std::ifstream file(dir + "/method_vectors.txt");
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), run("/usr/bin/python3 '" + dir + "/make_method_vectors.py'"))
        << "regenerate with: /usr/bin/python3 make_method_vectors.py > method_vectors.txt";
}

} // namespace
