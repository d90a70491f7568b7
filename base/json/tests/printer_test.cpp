/*
 * Compares Printer with libfastjson's own text for values free of zero bytes, and with texts
 * written by hand for values that hold them. Each case also checks needed(), which has to tell the
 * two groups apart. Values are built through Value and the array() helper, nested enough to reach
 * the recursion in objects and arrays.
 */
#include "base/json/printer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/value.h"

using Kestrow::JSON::Printer;
using Kestrow::JSON::Value;

namespace
{

std::string printed(const Value &value)
{
    std::string text;
    Printer::print(value.object(), text);
    return text;
}

Value array(std::initializer_list<Value> elements)
{
    Value array(fjson_object_new_array());
    // Adding gives a reference away, but element still drops its own when destroyed. Without the
    // extra get the array would be left with freed values.
    for (const Value &element : elements) fjson_object_array_add(array.object(), fjson_object_get(element.object()));
    return array;
}

} // namespace

// where libfastjson prints right, the printer gives the very same text
TEST(JsonPrinter, MatchesLibraryText)
{
    std::string every;
    // Starts at 1 because a zero byte is the one case where the texts differ. The counter is an
    // int, since an unsigned char could never reach 256.
    for (int c = 1; c < 256; ++c) every += static_cast<char>(c);

    Value nested;
    nested.set("a\"\n/", array({Value(int32_t(1)), Value(), Value(fjson_object_new_double(1.5)), Value("x")}));
    nested.set("empty", Value(fjson_object_new_object()));
    nested.set("none", array({}));
    Value inner;
    inner.set("deep", Value(false));
    nested.set("inner", inner);

    const Value cases[] = {
        Value(), Value(int64_t(-9000000000)),   Value(true), Value(every), Value("caf\xc3\xa9"),
        nested,  array({nested, Value(every)}),
    };
    for (const Value &value : cases)
    {
        EXPECT_FALSE(Printer::needed(value.object()));
        // The library's text can be compared as a C string, as zero bytes are absent from these
        // values.
        EXPECT_EQ(printed(value), fjson_object_to_json_string(value.object()));
    }
}

TEST(JsonPrinter, FindsZeroBytesAnywhere)
{
    // The length is needed here; without it the text would end before its only byte.
    Value zero("\0", 1);
    Value inObject;
    inObject.set("z", zero);
    Value deeper;
    deeper.set("plain", Value("text"));
    // Puts the zero byte three levels down, behind a plain string and a number, so the search must
    // go on past members that hold none.
    deeper.set("list", array({Value(int32_t(1)), inObject}));

    struct Case
    {
        Value value;
        bool needed;
        std::string text;
    };
    const Case cases[] = {
        {zero, true, "\"\\u0000\""},
        {Value(std::string("\"\0\\", 3)), true, "\"\\\"\\u0000\\\\\""},
        {inObject, true, "{ \"z\": \"\\u0000\" }"},
        {array({Value(), zero}), true, "[ null, \"\\u0000\" ]"},
        {deeper, true, "{ \"plain\": \"text\", \"list\": [ 1, { \"z\": \"\\u0000\" } ] }"},
        {Value("no zero"), false, "\"no zero\""},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Printer::needed(c.value.object()), c.needed) << c.text;
        EXPECT_EQ(printed(c.value), c.text);
    }
}
