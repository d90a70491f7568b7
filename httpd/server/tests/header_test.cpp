/*
 * Checks how a request head held in memory is parsed and what can be asked of it afterwards,
 * without any network. Most tests walk a table: each row's text is put into writable bytes, a
 * Header is built over them, and its answers are compared with the row. A malformed head shows as
 * an exception thrown by the constructor, so the questions are asked only of heads that parsed.
 * The last tests cover what is built on top: tag lists, request features, form variables and the
 * values of cookies.
 */
#include "httpd/server/etags.h"
#include "httpd/server/features.h"
#include "httpd/server/header.h"
#include "httpd/server/setcookie.h"
#include "httpd/server/variables.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

using namespace Kestrow::Httpd;

// a head in writable bytes of its own
struct Text
{
    std::string bytes;
    explicit Text(std::string text) : bytes(std::move(text)) {}
    // Indexing gives the writable pointer that Header is built with, and works for an empty string
    // too. Keep the Text alive and unchanged for as long as its Header is used.
    char *data() { return &bytes[0]; }
    size_t size() const { return bytes.size(); }
};

// Returns the message of the parser's error, or an empty string if the head was accepted, so an
// empty message in a table means success. Exceptions of other types pass through and fail the
// test.
std::string failure(const std::string &head)
{
    Text text(head);
    try
    {
        Header header(text.data(), text.size());
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "";
}

TEST(HttpHeader, RequestLineAndLines)
{
    Text text("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    Header header(text.data(), text.size());
    EXPECT_EQ(header.method().id(), Method::GET);
    EXPECT_STREQ(header.resource().target(), "/");
    EXPECT_EQ(header.resource().size(), 1u);
    EXPECT_EQ(header.version().major(), 1);
    EXPECT_EQ(header.version().minor(), 1);
    ASSERT_EQ(header.lines().size(), 1u);
    EXPECT_STREQ(header.lines()[0].name(), "Host");
    EXPECT_STREQ(header.lines()[0].value(), "x");
    EXPECT_STREQ(header.get("host"), "x");
    // An absent header gives a null pointer, while one that is present but empty gives "", as
    // checked for x-empty below.
    EXPECT_EQ(header.get("cookie"), nullptr);

    // without a version the first header line is taken as one
    Text noversion("GET /a\r\nHost: x\r\nAccept: y\r\n\r\n");
    Header old(noversion.data(), noversion.size());
    // "Host: x" stands where the version should be and cannot be read as one, so 1.0 is reported,
    // the host is lost, and the lines after it are parsed as usual.
    EXPECT_EQ(old.version().major(), 1);
    EXPECT_EQ(old.version().minor(), 0);
    EXPECT_EQ(old.get("host"), nullptr);
    EXPECT_STREQ(old.get("accept"), "y");

    Text query("POST /a/b?c=1&d HTTP/1.0\r\nX-Empty:\r\nX-Next: v\r\n\r\n");
    Header post(query.data(), query.size());
    EXPECT_EQ(post.method().id(), Method::POST);
    EXPECT_EQ(post.resource().path(), "/a/b");
    EXPECT_EQ(post.resource().variables(), "c=1&d");
    // an empty value does not run into the next line
    EXPECT_STREQ(post.get("x-empty"), "");
    EXPECT_STREQ(post.get("x-next"), "v");

    Header copy(post);
    // Overwrites the original bytes after the copy was made. A copy that still pointed into them
    // would now read '#' characters. From here on post must not be used.
    query.bytes.assign(query.bytes.size(), '#');
    EXPECT_STREQ(copy.get("x-next"), "v");
    EXPECT_STREQ(copy.resource().target(), "/a/b?c=1&d");
    EXPECT_EQ(copy.method().id(), Method::POST);
}

TEST(HttpHeader, MalformedHeads)
{
    struct Case
    {
        std::string head, message;
    };
    // The message tells how far parsing got. "GETX" is accepted as GET by its first letters and
    // fails only at the missing space, while "FOO" matches no method at all. Methods are
    // case-sensitive, and a lone "\n" does not end a line.
    const Case cases[] = {
        {"GETX / HTTP/1.1\r\n\r\n", "resource missing in header"},
        {"FOO / HTTP/1.1\r\n\r\n", "HTTP method not recognized"},
        {"GE", "HTTP method not recognized"},
        {"get / HTTP/1.1\r\n\r\n", "HTTP method not recognized"},
        {"GET", "resource missing in header"},
        {"GET /", "invalid header"},
        {"GET / HTTP/1.1\r\nHost x\r\n\r\n", "colon is missing"},
        // the colon of a later line does not belong to this one
        {"GET / HTTP/1.1\r\nBroken\r\nHost: x\r\n\r\n", "colon is missing"},
        {"GET / HTTP/1.1\r\nHost: x\n", "end-of-line at http header missing"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"PATCH / HTTP/1.1\r\n\r\n", ""},
        {"OPTIONS * HTTP/1.1\r\n\r\n", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(failure(c.head), c.message);
    }
}

TEST(HttpHeader, Questions)
{
    struct Case
    {
        std::string head;
        // The rows below give their five answers in this order. Here complete means that no body
        // is awaited: true for a length of 0, false for a length of 3 or for chunks.
        bool keepalive, chunked, complete, expect, websocket;
    };
    // Ends without a blank line, so that each row can add its own version line and close the head;
    // only version 13 makes it a websocket request.
    const std::string ws = "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade, keep-alive\r\n"
                           "Sec-WebSocket-Key: abc\r\n";
    // HTTP/1.1 and above keep the connection unless told to close, 1.0 closes it unless told to
    // keep it, and close wins over keep-alive in the same list. An expectation counts only when
    // there is a body to wait for.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true, false, true, false, false},
        {"GET / HTTP/1.0\r\n\r\n", false, false, true, false, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true, false, true, false, false},
        {"GET / HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n", false, false, true, false, false},
        {"GET / HTTP/2.0\r\n\r\n", true, false, true, false, false},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", true, true, false, false, false},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, false, true, false, false},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-Continue\r\n\r\n", true, false, false, true, false},
        {"GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", true, false, true, false, false},
        {ws + "Sec-WebSocket-Version: 13\r\n\r\n", true, false, true, false, true},
        {ws + "Sec-WebSocket-Version: 12\r\n\r\n", true, false, true, false, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.head);
        Text text(c.head);
        Header header(text.data(), text.size());
        EXPECT_EQ(header.keepalive(), c.keepalive);
        EXPECT_EQ(header.chunked(), c.chunked);
        EXPECT_EQ(header.complete(), c.complete);
        EXPECT_EQ(header.expect100continue(), c.expect);
        EXPECT_EQ(header.websocket(), c.websocket);
    }
}

TEST(HttpHeader, ContentLength)
{
    struct Case
    {
        std::string value;
        int length;
    };
    // Reading stops at the first character that is no digit, so "12abc" is 12 and "abc" is 0.
    // 4294967306 is 2 to the power of 32 plus 10 and would come out as 10 if it wrapped.
    const Case cases[] = {
        {"12", 12},
        {"abc", 0},
        {"-5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"2147483647", INT_MAX},
        // beyond 32 bits the value saturates instead of wrapping
        {"4294967306", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-4294967306", INT_MIN},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.value);
        Text text("POST / HTTP/1.1\r\nContent-Length: " + c.value + "\r\n\r\n");
        Header header(text.data(), text.size());
        EXPECT_EQ(header.contentLength(), c.length);
    }
    Text none("POST / HTTP/1.1\r\n\r\n");
    // An absent length gives 0 too, so the result alone does not tell it from an unreadable one.
    EXPECT_EQ(Header(none.data(), none.size()).contentLength(), 0);
}

TEST(HttpHeader, IfModifiedSince)
{
    struct Case
    {
        std::string value;
        time_t seconds; // -1: now
    };
    // The same moment in three HTTP notations, then a plain date with and without a fraction,
    // which is dropped. All are read as UTC, whatever the local zone. Text after a complete date
    // makes the whole value unreadable.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"2020-01-02 03:04:05.75", 1577934245},
        {"2020-01-02 03:04:05", 1577934245},
        {"yesterday", -1},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", -1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.value);
        Text text("GET / HTTP/1.1\r\nIf-Modified-Since: " + c.value + "\r\n\r\n");
        Header header(text.data(), text.size());
        // Taken before the call, because an unreadable date yields the current time and the clock
        // may move on a second in between. An absent header yields 0 instead.
        time_t before = time(nullptr);
        time_t got = header.ifModifiedSince();
        if (c.seconds >= 0)
            EXPECT_EQ(got, c.seconds);
        else
            EXPECT_GE(got, before);
    }
    Text none("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Header(none.data(), none.size()).ifModifiedSince(), 0);
}

TEST(HttpHeader, RepeatedLinesAndTags)
{
    Text text("GET / HTTP/1.1\r\nIf-None-Match: W/\"a\", \"b\"\r\nHost: h\r\nif-none-match: *, ,\r\n"
              "If-None-Match: ,,\r\n\r\n");
    Header header(text.data(), text.size());
    const char *first = header.get("if-none-match");
    ASSERT_NE(first, nullptr);
    // next takes the value pointer returned before and goes on from that line to the following one
    // of the same name, whatever its case, until it returns null.
    const char *second = header.next(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "*, ,");
    const char *third = header.next(second);
    EXPECT_STREQ(third, ",,");
    EXPECT_EQ(header.next(third), nullptr);

    // Gathers the entries of all three lines: the star sets any() and is not stored as a tag,
    // empty entries between commas are skipped, and the weak prefix W/ stays part of the tag.
    ETags tags(header, "if-none-match");
    EXPECT_TRUE(tags.any());
    EXPECT_EQ(tags.tags(), (std::set<std::string>{"W/\"a\"", "\"b\""}));

    Features features(header);
    EXPECT_EQ(features.method(), Method::GET);
    // Compared as a whole, so any further flag would fail the test as well.
    EXPECT_EQ(features.flags(), Features::Http11 | Features::KeepAlive);
    EXPECT_EQ(features.etags().tags().size(), 2u);

    std::ostringstream out;
    header.writeto(out);
    // The request line ends in "\n" alone, while the header lines keep their "\r\n" and original
    // spelling; the closing blank line is not written.
    EXPECT_EQ(out.str(), "GET / HTTP/1.1\nIf-None-Match: W/\"a\", \"b\"\r\nHost: h\r\nif-none-match: *, ,\r\n"
                         "If-None-Match: ,,\r\n");
}

TEST(FormVariables, FormsAndDecoding)
{
    using Map = std::map<std::string, std::string>;
    struct Case
    {
        std::string text;
        Map expected;
    };
    // The first value of a repeated name wins, and a name without "=" is not stored. "%41%2b+y"
    // becomes "A+ y": an escaped plus stays a plus, a bare one becomes a space. An escape cut off
    // by the end is dropped, but one with wrong digits is kept as it is.
    const Case cases[] = {
        {"a=1&b=2&a=3&c", Map{{"a", "1"}, {"b", "2"}}},
        {"x=%41%2b+y", Map{{"x", "A+ y"}}},
        {"%78=1", Map{{"x", "1"}}},
        {"a=1&", Map{{"a", "1"}}},
        {"&&a=&=b", Map{{"a", ""}, {"", "b"}}},
        {"p=100%", Map{{"p", "100"}}},
        {"p=%zz", Map{{"p", "%zz"}}},
        {"p=%4", Map{{"p", ""}}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        Variables variables;
        variables.parse(c.text.data(), c.text.size());
        EXPECT_EQ(variables.map(), c.expected);
    }
}

} // namespace

TEST(SetCookie, AttributesCannotStartHeadersOfTheirOwn)
{
    EXPECT_EQ(Kestrow::Httpd::SetCookie("a b", 3, "x/y", 3, "Path=/", 6).value(), "a+b=x%2fy; Path=/");
    // The third string needs its length of 8, since it would otherwise end at the NUL and lose the
    // very byte under test.
    for (std::string attributes :
         {std::string("Path=/\r\nx-evil: 1"), std::string("Path=/\nx: 1"), std::string("Path=/\0x", 8)})
    {
        // Such attributes are refused with an exception, not cleaned up. Attributes are appended
        // as given, so a line break in them would begin a header line of its own.
        EXPECT_THROW(Kestrow::Httpd::SetCookie("n", 1, "v", 1, attributes.data(), attributes.size()),
                     std::invalid_argument)
            << attributes;
    }
}
