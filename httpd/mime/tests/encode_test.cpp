#include "base/filter/string.h"
#include "httpd/mime/capabilities.h"
#include "httpd/mime/contenttransferencoding.h"
#include "httpd/mime/contenttype.h"
#include "httpd/mime/linelength.h"
#include "httpd/mime/tostring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

using Kestrow::Filter::BufferSize;
using Kestrow::Filter::LineLength;
using Kestrow::Mime::Capabilities;
using Kestrow::Mime::ContentType;
using Kestrow::Mime::Param;
using Kestrow::Mime::Params;

// the lines of a folded text, cut at CR LF
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    size_t start = 0;
    for (;;)
    {
        size_t end = text.find("\r\n", start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return result;
        start = end + 2;
    }
}

// every line holds at most 78 characters, the blank of a fold included
void expectFolded(const std::string &text)
{
    for (const auto &line : lines(text)) EXPECT_LE(Kestrow::Filter::characters(line.data(), line.size()), 78u) << line;
}

// a content type with one parameter, written to a string
std::string written(const std::string &name, const std::string &value, const std::string &type = "text/plain")
{
    ContentType content(type.data(), type.size(), false);
    content.params().set(name.c_str(), value);
    std::string text = content.str(false);
    Kestrow::Mime::ToString target;
    EXPECT_EQ(content.encode(Capabilities::standard(), target.result(), true), text.size());
    return text;
}

// the value read back by the parser
std::string reread(const std::string &text, const char *name)
{
    ContentType parsed(text.data(), text.size(), false);
    return parsed.params().get(name);
}

TEST(Encode, ValueForms)
{
    struct Case
    {
        std::string value, expected;
    };
    const Case cases[] = {
        {"utf-8", "text/plain; charset=utf-8"},
        {"a b", "text/plain; charset=\"a b\""},
        {"say \"x\\y\"", "text/plain; charset=\"say \\\"x\\\\y\\\"\""},
        {"\xe2\x82\xac", "text/plain; charset*=utf-8''%e2%82%ac"},
        {"a;b", "text/plain; charset=\"a;b\""},
        // an empty value is an empty quoted string, not name= with nothing after it
        {"", "text/plain; charset=\"\""},
        // a control byte leaves every class but the extended form
        {"a\tb", "text/plain; charset*=utf-8''a%09b"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.value);
        std::string text = written("charset", c.value);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(reread(text, "charset"), c.value);
    }
}

TEST(Encode, LongTokenSplitsIntoSections)
{
    std::string value(200, 'v');
    std::string text = written("name", value);
    auto split = lines(text);
    ASSERT_GE(split.size(), 4u);
    EXPECT_EQ(split[0], "text/plain;");
    for (size_t i = 1; i < split.size(); ++i)
    {
        std::string head = " name*" + std::to_string(i - 1) + "=";
        EXPECT_EQ(split[i].substr(0, head.size()), head);
    }
    expectFolded(text);
    EXPECT_EQ(reread(text, "name"), value);
}

TEST(Encode, RoundTripsKeepLinesWithinTheLimit)
{
    // every length of every form, and names of several lengths, through both writers
    std::mt19937 random(7);
    // the characters each value is made of (whole UTF-8 sequences, which the reader checks)
    const std::vector<std::vector<std::string>> alphabets = {
        {"a", "z", "0", "9", "-", "."},                                              // tokens
        {"a", " ", "\"", "\\", ";", ":", "(", ")", "<", "@"},                        // quoted
        {"a", "\xc3\xa9", "\xe2\x82\xac", "\x01", "\x7f", " ", "%", "*", "'", "\""}, // extended, with controls
    };
    for (const auto &alphabet : alphabets)
    {
        for (size_t length = 0; length < 260; length += 7)
        {
            for (const std::string &name : std::vector<std::string>{"n", "title", std::string(40, 'k')})
            {
                std::string value;
                std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
                while (value.size() < length) value += alphabet[pick(random)];
                SCOPED_TRACE(name + "=" + value);

                std::string text = written(name, value);
                expectFolded(text);
                EXPECT_EQ(reread(text, name.c_str()), value);

                // through the word wrap, after a header name
                ContentType content("text/html; a=1", 14, false);
                content.params().set(name.c_str(), value);
                content.params().set("z", "last");
                std::string folded = "content-type: ";
                Kestrow::Filter::String sink(&folded);
                size_t count = 0;
                {
                    LineLength line(&sink, BufferSize(14, 14));
                    count = content.encode(Capabilities::utf8(), &line, true);
                }
                EXPECT_EQ(count, folded.size() - 14);
                expectFolded(folded);
                // the word wrap collapses runs of blanks, which a quoted value may hold
                if (value.find("  ") != std::string::npos) continue;
                std::string field = folded.substr(14);
                EXPECT_EQ(reread(field, name.c_str()), value);
                EXPECT_EQ(reread(field, "a"), "1");
                EXPECT_EQ(reread(field, "z"), "last");
            }
        }
    }
}

TEST(Encode, ContinuationsAndCharsetsReadBack)
{
    // parsed from continuations, written again, parsed again
    const std::string texts[] = {
        "text/plain; title*0*=utf-8''%E2%82; title*1*=%AC",
        "text/plain; title*0=ab; title*1=cd",
        "text/plain; title*=iso-8859-1''%E9t%E9",
    };
    const std::string values[] = {"\xe2\x82\xac", "abcd", "\xc3\xa9t\xc3\xa9"};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(texts[i]);
        ContentType parsed(texts[i].data(), texts[i].size(), false);
        std::string text = parsed.str(true);
        EXPECT_EQ(reread(text, "title"), values[i]);
    }
}

TEST(Encode, ParamsAndParamAlone)
{
    Params params;
    params.set("a", "1");
    params.set("b", "x y");
    Kestrow::Mime::ToString target;
    EXPECT_EQ(params.encode(Capabilities::standard(), target.result(), true), 14u);
    EXPECT_EQ(target.value(), "; a=1; b=\"x y\"");

    Param param("title", std::string(100, 't'));
    std::string text = param.str(true);
    EXPECT_EQ(text.substr(0, 11), "\r\n title*0=");
    expectFolded(text);
}

TEST(Capabilities, Compatible)
{
    for (int type = 0; type < 6; ++type)
    {
        SCOPED_TRACE(type);
        Kestrow::Mime::ContentTransferEncoding encoding(type);
        EXPECT_TRUE(Capabilities::utf8().compatible(encoding));
        EXPECT_EQ(Capabilities::standard().compatible(encoding), type == 0 || type == 1 || type == 3);
    }
}

} // namespace
