/*
 * Checks the reading of content types and their parameters, mostly through tables of input and
 * expected result. Errors show differently at each level, so each is tested on its own:
 * ContentType throws for a bad type, Params leaves a bad parameter out, and a lone Param or key
 * suffix throws the message that the list keeps silent. Two helpers reduce a parse to something
 * comparable, an error message or a map of names to values.
 */
#include "httpd/mime/contenttype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace
{

using Kestrow::Mime::ContentType;
using Kestrow::Mime::Param;
using Kestrow::Mime::Params;

// An empty result means that the text was accepted. Only std::runtime_error becomes a message; an
// exception of another type passes through and fails the test.
std::string failure(const std::string &text, bool strict = true)
{
    try
    {
        ContentType type(text.data(), text.size(), strict);
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "";
}

TEST(ContentType, Types)
{
    std::string text = "text/plain; charset=utf-8";
    ContentType type(text.data(), text.size(), true);
    EXPECT_TRUE(type.type().main("text"));
    EXPECT_TRUE(type.type().sub("PLAIN"));
    EXPECT_TRUE(type.type().equals("text/plain"));
    EXPECT_EQ(type.params().get("charset"), "utf-8");
    EXPECT_EQ(type.params().get("CHARSET"), "utf-8");
    EXPECT_EQ(type.params().get("format"), "");
    // get() gives an empty string for a missing parameter and for an empty one; the null from
    // parameter() tells them apart.
    EXPECT_EQ(type.params().parameter("format"), nullptr);

    std::string upper = " TEXT/HTML";
    ContentType html(upper.data(), upper.size(), true);
    EXPECT_TRUE(html.type().equals("text/html"));
    EXPECT_STREQ(html.defaultName(), "index.html");

    struct Case
    {
        std::string text;
        bool strict;
        std::string message;
    };
    // A blank before the ';' makes the type invalid, although the leading blank of " TEXT/HTML"
    // above is accepted. A missing boundary is an error only when strict is set, so
    // multipart/form-data without one appears with both settings.
    const Case cases[] = {
        {"text/plain ; charset=x", true, "invalid content-type"},
        {"text", true, "no subtype in content-type"},
        {"text/", true, "no subtype in content-type"},
        {"text/html/x", true, "only one slash can be used in a content-type"},
        {"", true, "no maintype in content-type"},
        {"   ", true, "no maintype in content-type"},
        {"multipart/form-data", true, "boundary missing for content-type: multipart/form-data"},
        {"multipart/form-data; boundary=abc", true, ""},
        {"multipart/form-data", false, ""},
        {"application/x-www-form-urlencoded", true, ""},
        {"t\xc3\xa9xt/plain", true, "invalid content-type"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure(c.text, c.strict), c.message);
    }
}

std::map<std::string, std::string> parameters(const std::string &text)
{
    Params params(text.data(), text.size(), true);
    std::map<std::string, std::string> out;
    for (const auto &param : params.list())
    {
        // The map keeps the last value of a repeated name while get() returns the first, so a
        // repeated name in a row would not show what a lookup finds.
        out[std::string(param->key().name(), param->key().length())] = param->value();
    }
    return out;
}

TEST(MimeParams, ListsAndValues)
{
    using Map = std::map<std::string, std::string>;
    struct Case
    {
        std::string text;
        Map expected;
    };
    // A bad value costs only its own parameter, as a=b/c does, but stray text after a good value
    // also loses what follows: a=x y; b=2 keeps just a. Sections join from 0 up to the first gap,
    // so 0 and 2 give "ab" and a lone 1 gives nothing. An unknown charset leaves the name with an
    // empty value.
    const Case cases[] = {
        {"a=1; b=; c=3", Map{{"a", "1"}, {"b", ""}, {"c", "3"}}},
        {"a=x y; b=2", Map{{"a", "x"}}},
        {"name=\"say \\\"hi\\\"\"", Map{{"name", "say \"hi\""}}},
        {"a=\"never closes; b=2", Map{}},
        {"=x; a=1", Map{{"a", "1"}}},
        {"a=b/c; d=e", Map{{"d", "e"}}},
        {"a=1 (a comment) ; b=2", Map{{"a", "1"}, {"b", "2"}}},
        {"title*=utf-8''%E2%82%AC", Map{{"title", "\xE2\x82\xAC"}}},
        {"title*=iso-8859-1''%E9", Map{{"title", "\xC3\xA9"}}},
        {"title*0*=utf-8''%E2%82; title*1*=%AC", Map{{"title", "\xE2\x82\xAC"}}},
        {"title*0=ab; title*1=cd", Map{{"title", "abcd"}}},
        {"title*1=cd", Map{}},
        {"title*0=ab; title*2=ef", Map{{"title", "ab"}}},
        {"title*0*=nosuchcharset''%41; title*1=x", Map{{"title", ""}}},
        {"a*x=1", Map{{"a*x", "1"}}},
        {"title*=utf-8", Map{}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parameters(c.text), c.expected);
    }
}

TEST(MimeParams, KeysAndSetting)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"a", "missing ="},
        {"=1", "invalid parameter key"},
        {"a**=1", "no charset found"}, // the first '*' is no suffix, so a* is an extended key
        {"a=\"x", "unfinished quoted string"},
        {"a=\"x\\", "invalid quoted string (escaped character missing after backslash)"},
        {"a=\x01", "control character in parameter value"},
        {"a=\xc3\xa9", "non-ascii character in parameter value"},
        {"a=?", "invalid character in parameter value"},
        {"a*=nocharset", "no charset found"},
        {"a*=utf-8'en", "no language found"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        try
        {
            Param param(c.text.data(), c.text.size(), true);
            // Reached only when the constructor did not throw; without it an accepted text would
            // pass unnoticed.
            ADD_FAILURE();
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_EQ(error.what(), c.message);
        }
    }

    // These texts start after the asterisk that follows the name, so "0**=" stands for the end of
    // a key like title*0**=.
    const Case suffixes[] = {
        {"*=", "section number if missing"},
        {"0**=", "too many asterisks"},
        {"0x=", "another asterisk expected"},
        {"12", "end of parameter key not found"},
    };
    for (const auto &c : suffixes)
    {
        SCOPED_TRACE(c.text);
        try
        {
            Kestrow::Mime::Rfc2231 suffix(c.text.data(), c.text.size());
            ADD_FAILURE();
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // The two digits and the asterisk make 3 consumed bytes; the '=' is required as the end of the
    // key but not counted.
    Kestrow::Mime::Rfc2231 sectioned("12*=", 4);
    EXPECT_TRUE(sectioned.section());
    EXPECT_TRUE(sectioned.encoded());
    EXPECT_EQ(sectioned.number(), 12u);
    EXPECT_EQ(sectioned.consumed(), 3u);

    Params params;
    params.set("charset", "utf-8");
    // The name differs only in case, so this replaces the first value and the list still holds one
    // parameter.
    params.set("Charset", std::string("latin1"));
    ASSERT_EQ(params.list().size(), 1u);
    EXPECT_EQ(params.get("CHARSET"), "latin1");
    EXPECT_THROW(params.set("a b", "x"), std::runtime_error);
}

} // namespace
