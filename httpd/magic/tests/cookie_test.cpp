/*
 * Checks the three kinds of lookup with one cookie against the real libmagic.
 */
#include "httpd/magic/cookie.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace
{

using Kestrow::Magic::Cookie;

// libmagic is a dependency of the library: the system's own is found and answers
TEST(Magic, TypesOfBytesFilesAndDescriptors)
{
    ASSERT_TRUE(Kestrow::Magic::library().library.valid());
    Cookie cookie(Kestrow::Magic::mime);

    const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0";
    // The size leaves out the literal's terminator but keeps the zero bytes inside, where strlen
    // would stop.
    const char *type = cookie.buffer(png, sizeof png - 1);
    ASSERT_NE(type, nullptr);
    // rfind from position 0 tests for a prefix, so the encoding that follows the type may vary.
    EXPECT_EQ(std::string(type).rfind("image/png", 0), 0u) << type;

    std::string path = std::string(HOLDVANE_BINARY_DIR) + "/magic-text";
    // The unnamed stream closes at the end of this statement, so the text is in the file before it
    // is read.
    std::ofstream(path) << "just some words\n";
    type = cookie.file(path.c_str());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type), "text/plain; charset=us-ascii");

    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    type = cookie.descriptor(fd);
    close(fd);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type).rfind("text/plain", 0), 0u) << type;
    unlink(path.c_str());
}

} // namespace
