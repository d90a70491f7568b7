#include "base/json/value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using Kestrow::JSON::Value;

namespace
{

std::string textOf(const Value &value)
{
    const char *text = value.text();
    return text ? std::string(text, value.size()) : std::string("<null>");
}

} // namespace

TEST(JsonValue, Scalars)
{
    struct Case
    {
        Value value;
        fjson_type type;
        std::string text;
    };
    const Case cases[] = {
        {Value(), fjson_type_null, "<null>"},
        {Value(int32_t(-17)), fjson_type_int, "-17"},
        {Value(int64_t(1) << 40), fjson_type_int, "1099511627776"},
        {Value(true), fjson_type_boolean, "true"},
        {Value(false), fjson_type_boolean, "false"},
        {Value("plain \"text\""), fjson_type_string, "plain \"text\""},
        {Value(static_cast<const char *>(nullptr)), fjson_type_null, "<null>"},
        {Value("a\0b\0", 4), fjson_type_string, std::string("a\0b\0", 4)},
        {Value(std::string("x\0y", 3)), fjson_type_string, std::string("x\0y", 3)},
        {Value("", 0), fjson_type_string, ""},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.value.type(), c.type) << c.text;
        EXPECT_EQ(textOf(c.value), c.text);
    }
}

TEST(JsonValue, BuildsObjectsInOrder)
{
    Value stats;
    stats.set("entries", Value(int64_t(3)));
    EXPECT_EQ(stats.type(), fjson_type_object);
    EXPECT_STREQ(stats.text(), "{ \"entries\": 3 }");

    stats.set("psize", Value(int64_t(4096)));
    stats["name"] = Value("lmdb");
    stats.set("inner", Value());
    EXPECT_STREQ(stats.text(), "{ \"entries\": 3, \"psize\": 4096, \"name\": \"lmdb\", \"inner\": null }");

    // a replaced member keeps its place
    stats.set("entries", Value(int64_t(4)));
    EXPECT_STREQ(stats.text(), "{ \"entries\": 4, \"psize\": 4096, \"name\": \"lmdb\", \"inner\": null }");
}

TEST(JsonValue, SetOnNonObjectMakesAnObject)
{
    const Value starts[] = {Value(), Value(int32_t(5)), Value("text"), Value(true)};
    for (Value value : starts)
    {
        value.set("key", Value(int32_t(1)));
        EXPECT_EQ(value.type(), fjson_type_object);
        EXPECT_STREQ(value.text(), "{ \"key\": 1 }");
    }
}

TEST(JsonValue, GetMember)
{
    Value object;
    object.set("count", Value(int64_t(1234567)));
    object.set("label", Value("first"));

    struct Case
    {
        Value from;
        const char *key;
        std::string text;
    };
    const Case cases[] = {
        {object, "count", "1234567"},           {object, "label", "first"},   {object, "missing", "<null>"},
        {Value(int32_t(3)), "count", "<null>"}, {Value(), "count", "<null>"}, {Value("count"), "count", "<null>"},
    };
    for (const Case &c : cases) EXPECT_EQ(textOf(c.from.get(c.key)), c.text) << c.key;

    // numbers are read back from their text
    EXPECT_EQ(std::strtol(object.get("count").text(), nullptr, 10), 1234567);
    Value proxied = object[std::string("label")];
    EXPECT_STREQ(proxied.text(), "first");
}

TEST(JsonValue, CopiesShareTheObject)
{
    Value first;
    first.set("a", Value(int32_t(1)));
    Value second = first;
    second.set("b", Value(int32_t(2)));
    EXPECT_STREQ(first.text(), "{ \"a\": 1, \"b\": 2 }");

    // a member outlives the object it was taken from
    Value member;
    {
        Value holder;
        holder.set("inner", first);
        member = holder.get("inner");
    }
    first = Value();
    second = Value();
    EXPECT_STREQ(member.text(), "{ \"a\": 1, \"b\": 2 }");

    // a copy of a null value made into an object leaves the original null
    Value null;
    Value copy = null;
    copy.set("x", Value(true));
    EXPECT_TRUE(null.null());
}

TEST(JsonValue, MemberProxyCopiesTheMember)
{
    Value source;
    source["x"] = Value(int32_t(9));
    Value target;
    target["y"] = source["x"];
    target["z"] = target["y"];
    EXPECT_STREQ(target.text(), "{ \"y\": 9, \"z\": 9 }");
    EXPECT_STREQ(source.text(), "{ \"x\": 9 }");
}

TEST(JsonValue, ZeroBytesAreShownInFull)
{
    // a message body with zero bytes, as the record views build it
    const std::string body("head\0\x01 tail\0", 12);
    Value message;
    message.set("routingkey", Value("key"));
    Value header;
    header.set("content-type", Value("application/octet-stream"));
    message.set("header", header);
    message.set("body", Value(body));
    message.set("compressed", Value(false));

    const char *expected =
        "{ \"routingkey\": \"key\", \"header\": { \"content-type\": \"application\\/octet-stream\" }, "
        "\"body\": \"head\\u0000\\u0001 tail\\u0000\", \"compressed\": false }";
    EXPECT_STREQ(message.text(), expected);
    EXPECT_EQ(message.size(), std::strlen(expected));

    // nested deeper, the whole chain is printed in full
    Value entry;
    entry.set("key", Value(int64_t(60)));
    entry.set("message", message);
    EXPECT_EQ(std::string(entry.text()), std::string("{ \"key\": 60, \"message\": ") + expected + " }");

    // the string itself keeps its bytes
    EXPECT_EQ(textOf(message.get("body")), body);
}

TEST(JsonValue, SizeMeasuresTheTextWithoutPrintingAgain)
{
    // a record view with a large body, printed by libfastjson, and by the printer once the body
    // holds a zero byte
    const std::string large(1 << 20, 'b');
    struct Case
    {
        const char *name;
        std::string body;
    } cases[] = {
        {"plain", large},
        {"zero byte", large + std::string("\0", 1)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Value view;
        view.set("routingkey", Value("key"));
        view.set("body", Value(c.body));
        const char *text = view.text();
        ASSERT_NE(text, nullptr);
        const std::string printed(text);

        // the shared value grows through a copy: printing it again would move the text, so
        // size() must measure what text() gave, and the text stays where it was
        Value copy = view;
        copy.set("more", Value(std::string(4 << 20, 'm')));
        EXPECT_EQ(view.size(), printed.size());
        EXPECT_EQ(view.get("body").size(), c.body.size());
        EXPECT_EQ(Value(view).type(), fjson_type_object);
        EXPECT_EQ(view.size(), printed.size());
        EXPECT_EQ(std::string(text, view.size()), printed);

        // text() prints the value as it is now, and size() follows it
        const char *again = view.text();
        EXPECT_EQ(view.size(), std::strlen(again));
        EXPECT_NE(std::string(again).find("\"more\": \"mmm"), std::string::npos);

        // a member set through the value itself is measured anew
        view.set("routingkey", Value("a longer key"));
        EXPECT_EQ(view.size(), std::strlen(view.text()));
        Value other;
        other.set("x", Value(true));
        view = other;
        EXPECT_EQ(view.size(), std::strlen("{ \"x\": true }"));
    }
}
