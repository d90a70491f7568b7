/*
 * Runs the zlib binding against a real libz: which file was opened, a fixed gzip stream, round
 * trips in gzip and raw deflate, and the refusal of a foreign wrapper. One helper drives init,
 * inflate and end, and hands back both the bytes and the last code, so a test can tell a complete
 * stream from one that broke off.
 */
#include "base/zlib/binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/zlib/tests/compress.h"

namespace Zlib = Kestrow::Zlib;
namespace Samples = Kestrow::Zlib::Samples;

namespace
{

// inflates a whole input with the given window bits; the bytes and zlib's last answer
std::pair<std::string, int> inflated(const std::string &input, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(Zlib::macroInflateInit2(&stream, windowBits), Z_OK);
    std::string output;
    char block[1024];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    stream.avail_in = input.size();
    int rc;
    // Z_OK means there may be more, so the loop ends on Z_STREAM_END or on an error. Only the
    // bytes written are appended: "hello" lowers avail_out from 1024 to 1019, which gives 5.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(block);
        stream.avail_out = sizeof(block);
        rc = Zlib::inflate(&stream, Z_NO_FLUSH);
        output.append(block, sizeof(block) - stream.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(Zlib::inflateEnd(&stream), Z_OK);
    return {output, rc};
}

} // namespace

TEST(ZlibBinding, OpensTheFirstNameThatLoads)
{
    ASSERT_TRUE(Zlib::valid());
    const auto &handle = Zlib::library().shared();
    // Stops the test here, because the lines below dereference the handle.
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->file()) << "opened from a file, not found in the process";
    bool listed = false;
    for (const char *const *name = Zlib::versions; *name != nullptr; ++name)
        listed |= std::strcmp(*name, handle->name()) == 0;
    EXPECT_TRUE(listed) << handle->name();
    EXPECT_STREQ(Zlib::versions[0], "libz.so");
    EXPECT_STREQ(Zlib::versions[5], "libz.so.1.2.3.4");
    EXPECT_EQ(Zlib::versions[6], nullptr);
}

TEST(ZlibBinding, InflatesWhatTheGzipToolWrote)
{
    auto result = inflated(Samples::helloFromTool(), 31);
    EXPECT_EQ(result.first, "hello");
    EXPECT_EQ(result.second, Z_STREAM_END);
}

TEST(ZlibBinding, RoundTrips)
{
    struct Case
    {
        int windowBits;
        std::string data;
    };
    // The 11 is given because the literal holds zero bytes; 300000 bytes take at least 293 output
    // blocks.
    const Case cases[] = {
        {31, ""},
        {31, "hello"},
        {31, std::string("zero\0bytes\0", 11)},
        {31, Samples::sample(300000)},
        {-15, "hello"},
        {-15, Samples::sample(70000)},
    };
    for (const Case &c : cases)
    {
        auto result = inflated(Samples::compress(c.data, c.windowBits), c.windowBits);
        EXPECT_EQ(result.second, Z_STREAM_END) << c.windowBits << " " << c.data.size();
        EXPECT_EQ(result.first, c.data) << c.windowBits << " " << c.data.size();
    }
}

TEST(ZlibBinding, GzipModeRefusesOtherFormats)
{
    // window bits 31 takes gzip only: a zlib-wrapped stream is no gzip
    auto result = inflated(Samples::compress("hello", 15), 31);
    EXPECT_EQ(result.second, Z_DATA_ERROR);
    EXPECT_EQ(result.first, "");
}
