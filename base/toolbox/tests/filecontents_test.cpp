/*
 * Checks that FileContents returns a file byte for byte, and nothing for a path it cannot read.
 */
#include "base/toolbox/filecontents.h"

#include <gtest/gtest.h>

#include <string>

#include "base/toolbox/tests/scratchdir.h"

using Kestrow::Toolbox::FileContents;

TEST(FileContents, ReadsTheWholeFile)
{
    ScratchDir dir;
    // The explicit length keeps the null byte, which would otherwise end the text.
    std::string bytes("a\0b\r\n", 5);
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7);
    FileContents contents(dir.write("data.bin", bytes));
    EXPECT_EQ(contents.str(), bytes);
    EXPECT_EQ(contents.size(), bytes.size());
    EXPECT_EQ(std::string(contents.data(), contents.size()), bytes);

    EXPECT_EQ(FileContents(dir.write("empty.bin", "")).size(), 0u);
}

TEST(FileContents, UnreadableFilesGiveNothing)
{
    ScratchDir dir;
    EXPECT_EQ(FileContents(dir.path() + "/missing").size(), 0u);
    // A directory counts as unreadable.
    EXPECT_EQ(FileContents(dir.path()).size(), 0u);
}
