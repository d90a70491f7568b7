/*
 * Checks how Formatting classifies sample texts, each passed with its length, and which limits and
 * UTF-8 setting the two Capabilities objects report. All rows of the table go through the same
 * loop.
 */
#include "httpd/mime/capabilities.h"
#include "httpd/mime/formatting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Kestrow::Mime::Formatting;

TEST(MimeFormatting, Classes)
{
    struct Case
    {
        std::string text;
        bool ascii, atom, phrase, param, dottedatom;
    };
    // The flags stand in the order ascii, atom, phrase, param, dottedatom. A tab clears all five,
    // while the two bytes of a UTF-8 letter clear only ascii. The row with a NUL states its
    // length, since a string made from the bare literal would end before it.
    const Case cases[] = {
        {"john", true, true, true, true, true},         {"john.doe", true, false, false, true, true},
        {".john", true, false, false, true, false},     {"john.", true, false, false, true, false},
        {"jo..hn", true, false, false, true, false},    {"a b", true, false, true, false, false},
        {"a\tb", false, false, false, false, false},    {"a/b=c?", true, true, true, false, true},
        {"a,b", true, false, false, true, false},       {"a@b", true, false, false, false, false},
        {"caf\xc3\xa9", false, true, true, true, true}, {std::string("a\0b", 3), false, false, false, false, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        Formatting f(c.text.data(), c.text.size());
        EXPECT_EQ(f.ascii(), c.ascii);
        EXPECT_EQ(f.atom(), c.atom);
        EXPECT_EQ(f.phrase(), c.phrase);
        EXPECT_EQ(f.param(), c.param);
        EXPECT_EQ(f.dottedatom(), c.dottedatom);
    }
    EXPECT_FALSE(Kestrow::Mime::Capabilities::standard().utf8enabled());
    EXPECT_TRUE(Kestrow::Mime::Capabilities::utf8().utf8enabled());
    EXPECT_EQ(Kestrow::Mime::Capabilities::utf8().limit().bytes(), 998u);
    EXPECT_EQ(Kestrow::Mime::Capabilities::standard().limit().characters(), 78u);
}

} // namespace
