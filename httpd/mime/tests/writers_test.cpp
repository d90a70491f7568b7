/*
 * Runs the filters and multipart writers into a string through a Filter::String sink and compares
 * the text, and in many places the returned byte count, with what is expected. The helpers
 * wrapped, boundary and terminated each build such a sink, run one writer and return its output.
 * Inner scopes end a filter's life before the string is read, because a destructor may still
 * write.
 */
#include "base/filter/string.h"
#include "httpd/mime/bufferuntil.h"
#include "httpd/mime/escape.h"
#include "httpd/mime/multipart.h"
#include "httpd/mime/strip.h"
#include "httpd/mime/wordwrap.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using Kestrow::Filter::BufferSize;
using Kestrow::Filter::WordWrap;
using Kestrow::Mime::Boundary;
using Kestrow::Mime::Capabilities;
using Kestrow::Mime::Epilogue;
using Kestrow::Mime::Part;
using Kestrow::Mime::Preamble;
using Kestrow::Mime::Separator;

// the text through a word wrap that starts on an empty line, cut into pieces of the given size
std::string wrapped(const std::string &text, size_t piece, size_t *count = nullptr)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    size_t total = 0;
    {
        WordWrap wrap(&sink, BufferSize(0, 0));
        // piece must be at least 1, or the loop would not advance. The last piece may be shorter:
        // 5 bytes in pieces of 2 go in as 2, 2 and 1.
        for (size_t i = 0; i < text.size(); i += piece)
            total += wrap.append(text.data() + i, std::min(piece, text.size() - i), false);
        // A last word with no blank after it is still held back. Releasing it here, rather than
        // leaving it to the destructor, brings its bytes into the total.
        total += wrap.release();
    }
    if (count) *count = total;
    return out;
}

TEST(WordWrap, WordsFoldBeforeTheLimit)
{
    std::string word(20, 'w');
    struct Case
    {
        std::string text, expected;
    };
    // The folds follow from the limit of 78 characters. Three words of 20 with two blanks reach
    // 62, and a fourth would end at 62 + 1 + 20 = 83. In the row that ends in b, the long word
    // brings its line to 101 characters, so even one more letter has to fold.
    const Case cases[] = {
        {"a b", "a b"},
        {"  a   \t b \r\n c  ", "a b c"},
        {"", ""},
        // 3 words of 20 and one that would end at column 83
        {word + " " + word + " " + word + " " + word, word + " " + word + " " + word + "\r\n " + word},
        // exactly 78 characters stay on one line
        {std::string(38, 'x') + " " + std::string(39, 'y'), std::string(38, 'x') + " " + std::string(39, 'y')},
        {std::string(38, 'x') + " " + std::string(40, 'y'), std::string(38, 'x') + "\r\n " + std::string(40, 'y')},
        // a word longer than a line stands whole on a line of its own
        {std::string(100, 'l'), std::string(100, 'l')},
        {"a " + std::string(100, 'l') + " b", "a\r\n " + std::string(100, 'l') + "\r\n b"},
        // a UTF-8 character counts once: 39 euro signs and 38 letters make 78 characters
        {[] {
             // Each euro sign takes three bytes, so this line has 39 + 1 + 38 = 78 characters but
             // 117 + 1 + 38 = 156 bytes. Counting bytes against 78 would fold it.
             std::string e;
             for (int i = 0; i < 39; ++i) e += "\xe2\x82\xac";
             return e + " " + std::string(38, 'z');
         }(),
         [] {
             std::string e;
             for (int i = 0; i < 39; ++i) e += "\xe2\x82\xac";
             return e + " " + std::string(38, 'z');
         }()},
    };
    for (const auto &c : cases)
    {
        // The piece size runs to one more than the text's length, so that the empty text gets a
        // run too.
        SCOPED_TRACE(c.text);
        // whole, byte by byte and in pieces of every size give the same
        for (size_t piece = 1; piece <= c.text.size() + 1; ++piece)
        {
            size_t count = 0;
            EXPECT_EQ(wrapped(c.text, piece, &count), c.expected) << piece;
            // The count is of bytes written, not taken in: the second text has 16 bytes and counts
            // 5.
            EXPECT_EQ(count, c.expected.size());
        }
    }
}

TEST(WordWrap, SizeSaysWhereThePendingWordWillStand)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    // The line already holds 70 characters that out knows nothing of.
    WordWrap wrap(&sink, BufferSize(70, 70));
    wrap.append("abc", 3, false);
    // the first word on a line needs no blank
    EXPECT_EQ(wrap.size().characters(), 73u);
    // The leading blank ends abc, which is written now, while defgh stays pending.
    wrap.append(" defgh", 6, false);
    EXPECT_EQ(out, "abc");
    // 73 + blank + 5 = 79 is too long: it goes to a new line
    EXPECT_EQ(wrap.size().characters(), 6u);
    wrap.release();
    EXPECT_EQ(out, "abc\r\n defgh");
    // Nothing is pending any more, so this is the line as written, and it equals the forecast made
    // before the release.
    EXPECT_EQ(wrap.size().characters(), 6u);
}

TEST(Filters, StripEscapeAndBufferUntil)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    {
        Kestrow::Filter::Strip strip(&sink, " \t");
        // Blanks and tabs go from inside the text as well as from its ends, which leaves 3 of 8
        // bytes.
        EXPECT_EQ(strip.append(" a b\t\tc ", 8, false), 3u);
    }
    EXPECT_EQ(out, "abc");

    out.clear();
    {
        Kestrow::Filter::Escape escape(&sink, "\\\"", '\\');
        // Two quotes and one backslash each gain a backslash: 9 + 3 = 12.
        EXPECT_EQ(escape.append("say \"x\\y\"", 9, false), 12u);
    }
    EXPECT_EQ(out, "say \\\"x\\\\y\\\"");

    out.clear();
    {
        Kestrow::Filter::BufferUntil until(&sink, " ");
        until.append("ab", 2, false);
        // The blank completes the word begun in the call before and is itself dropped.
        until.append("c d", 3, false);
        EXPECT_EQ(out, "abc");
        EXPECT_EQ(until.pending(), "d");
    }
    // the destructor hands the pending word on
    EXPECT_EQ(out, "abcd");
}

std::string boundary(const std::string &line, bool closing)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    size_t count = Boundary(line.data(), line.size()).encode(&sink, closing, true);
    EXPECT_EQ(count, out.size());
    return out;
}

TEST(Multipart, Boundaries)
{
    // The closing argument alone decides whether the result ends in two dashes, whatever the given
    // line had.
    EXPECT_EQ(boundary("--abc\r\n", true), "--abc--\r\n");
    EXPECT_EQ(boundary("--abc--\r\n", false), "--abc\r\n");
    EXPECT_EQ(boundary("--abc\r\n", false), "--abc\r\n");
    EXPECT_EQ(boundary("--abc--\r\n", true), "--abc--\r\n");

    Separator separator("--abc", 5);
    struct Case
    {
        std::string line;
        bool equal;
    };
    // A line matches with or without the closing dashes, but it needs its line end: the bare --abc
    // does not match.
    const Case cases[] = {
        {"--abc\r\n", true}, {"--abc--\r\n", true}, {"--abd\r\n", false},
        {"--abc", false},    {"--ab\r\n", false},   {"\r\n", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Boundary(c.line.data(), c.line.size()) == separator, c.equal);
    }

    // a part: its preamble, then the boundary line
    std::string text = "intro\r\n--abc\r\n";
    // 7 is the length of intro with its CR LF, the offset at which the boundary line begins.
    Part part(text.data(), 7, text.size());
    Preamble preamble(part);
    EXPECT_EQ(std::string(preamble.data(), preamble.size()), "intro\r\n");
    EXPECT_TRUE(preamble.boundary() == separator);
}

std::string terminated(const Kestrow::Mime::Encodable &item)
{
    std::string out;
    Kestrow::Filter::String sink(&out);
    size_t count = item.encode(Capabilities::standard(), &sink, true);
    EXPECT_EQ(count, out.size());
    return out;
}

TEST(Multipart, PreambleAndEpilogueEndWithCrLf)
{
    // Each pair is a text and its encoded form. Only the missing part of CR LF is added, so a text
    // ending in CR gains one byte, and an empty text stays empty.
    const std::string texts[][2] = {{"", ""}, {"x", "x\r\n"}, {"x\r\n", "x\r\n"}, {"x\r", "x\r\n"}};
    for (const auto &t : texts)
    {
        SCOPED_TRACE(t[0]);
        Boundary none(nullptr, 0);
        EXPECT_EQ(terminated(Preamble(t[0].data(), t[0].size(), none)), t[1]);
        EXPECT_EQ(terminated(Epilogue(t[0].data(), t[0].size())), t[1]);
    }
    EXPECT_EQ(terminated(Kestrow::Mime::empty_preamble()), "");
    EXPECT_EQ(terminated(Kestrow::Mime::empty_epilogue()), "");
    EXPECT_EQ(Kestrow::Mime::empty_value().size(), 0u);
}

} // namespace
