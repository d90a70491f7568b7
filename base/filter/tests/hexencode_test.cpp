/*
 * Runs HexEncode over short inputs and checks both the joined text and the pieces it is made of.
 * The second argument lists characters to encode in addition to the built-in ones; null adds none.
 */
#include "base/filter/hexencode.h"

#include <gtest/gtest.h>

#include <string>

#include "base/filter/string.h"
#include "base/filter/tests/recorder.h"

using Kestrow::Filter::HexEncode;
using Kestrow::Filter::String;
using Kestrow::Filter::Testing::Recorder;
using Pieces = std::vector<std::pair<std::string, bool>>;

TEST(FilterHexEncode, Encodes)
{
    struct Case
    {
        const char *extra;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {nullptr, "a b", "a b"},      {nullptr, "\x0a\xff", "%0a%ff"},
        {" ", "a b", "a%20b"},        {nullptr, std::string("\0\x1f\x20\x7e\x7f\x80", 6), "%00%1f ~%7f%80"},
        {"%/", "50%/x", "50%25%2fx"}, {nullptr, "", ""},
    };
    for (const Case &c : cases)
    {
        std::string target;
        String sink(&target);
        HexEncode encoder(&sink, c.extra);
        // The result counts bytes written, not read: "a b" with the space listed is three bytes in
        // and five out.
        EXPECT_EQ(encoder.process(c.input.data(), c.input.size(), true), c.output.size());
        EXPECT_EQ(target, c.output) << c.input;
    }
}

TEST(FilterHexEncode, PassesRunsWhole)
{
    Recorder sink;
    HexEncode encoder(&sink, "=");
    // "=" is encoded because it is listed, the newline because it is a control character. The
    // input ends in an encoded byte, so the final piece goes out without the last flag.
    encoder.process("key=two words\n", true);
    // runs carry the caller's flag, encoded bytes never do
    EXPECT_EQ(sink.pieces, (Pieces{{"key", true}, {"%3d", false}, {"two words", true}, {"%0a", false}}));
}
