// Base64 through OpenSSL's filter, against base64(1) over random inputs, one line and in lines
// of 64 characters; and the sizes where lines and padding change.
#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "tls/base64.h"

using Kestrow::OpenSSL::Base64::encode;

namespace
{

// what base64(1) makes of data; wrap 0 writes one line without a line feed
std::string reference(const std::string &data, int wrap)
{
    // mkstemp() replaces the X characters in place, so this must be a writable array; afterwards
    // it holds the real file name.
    char path[] = "/tmp/holdvane-base64-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
    std::string output;
    FILE *pipe = popen(("base64 -w " + std::to_string(wrap) + " " + path).c_str(), "r");
    char buffer[4096];
    size_t size;
    while ((size = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, size);
    pclose(pipe);
    unlink(path);
    return output;
}

} // namespace

TEST(Base64, MatchesBase64Utility)
{
    // The fixed seed gives the same sizes and bytes on every run, so a failure can be repeated.
    std::mt19937 random(20261219);
    // 48 bytes encode to exactly 64 characters, one full line, so 47 to 49 and 95 to 97 lie around
    // the first and second line ends.
    std::vector<size_t> sizes = {1, 2, 3, 4, 19, 20, 47, 48, 49, 95, 96, 97, 1000, 100000};
    for (int i = 0; i < 20; ++i) sizes.push_back(random() % 5000);
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (char &c : data) c = char(random());
        EXPECT_EQ(encode(data.data(), data.size(), false), reference(data, 0));
        EXPECT_EQ(encode(data.data(), data.size(), true), reference(data, 64));
    }
}

TEST(Base64, EdgeSizes)
{
    struct Case
    {
        // For 49 bytes with newlines, the first 48 give 64 characters and a line feed, 65 in all;
        // the last byte gives two characters, "==" and a line feed, so 70. Without newlines, 20
        // bytes make 7 groups of 4, 28 characters, the last with one "=".
        size_t size;
        bool newlines;
        size_t length;
        const char *ending;
    } cases[] = {
        {0, false, 0, ""},     {0, true, 0, ""},     {3, false, 4, ""},      {3, true, 5, "\n"},
        {20, false, 28, "A="}, {48, true, 65, "\n"}, {49, true, 70, "==\n"}, {96, true, 130, "\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + (c.newlines ? " with newlines" : ""));
        std::string data(c.size, '\x10');
        std::string text = encode(data.data(), data.size(), c.newlines);
        EXPECT_EQ(text.size(), c.length) << text;
        std::string ending = c.ending;
        // The min() keeps the start position from wrapping below zero when the text is shorter
        // than the expected ending.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending) << text;
        if (!c.newlines)
        {
            EXPECT_EQ(text.find('\n'), std::string::npos);
        }
    }
}
