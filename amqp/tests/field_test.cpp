// Scalar field values: decoding by type octet, conversions, text forms, the
// limits of short strings and of nesting.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "amqp/array.h"
#include "amqp/booleanset.h"
#include "amqp/bytearray.h"
#include "amqp/decimalfield.h"
#include "amqp/nestingguard.h"
#include "amqp/numericfield.h"
#include "amqp/protocolexception.h"
#include "amqp/stringfield.h"
#include "amqp/table.h"
#include "amqp/voidfield.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/vectors.h"

using namespace AMQP;
using AMQP::Test::fromHex;
using AMQP::Test::StringBuffer;
using AMQP::Test::StringOutBuffer;
using AMQP::Test::toHex;

namespace
{

std::string text(const Field &field)
{
    std::ostringstream stream;
    stream << field;
    return stream.str();
}

// Puts the type octet before the value, the layout that Field::decode reads. The size() of a field
// leaves that octet out, hence the 1 added in the check made on every call.
std::string encode(const Field &field)
{
    StringOutBuffer out;
    out.add(static_cast<uint8_t>(field.typeID()));
    field.fill(out);
    EXPECT_EQ(field.size() + 1, out.octets.size()) << "size() disagrees with fill()";
    return out.octets;
}

// Arrays nested depth deep, as Field::decode reads them.
std::string nestedArrays(size_t depth)
{
    std::string octets;
    // Builds from the innermost array outwards, each level adding 5 octets: the type and a
    // four-octet length of what it encloses. Depth 2 gives 41 00000005 41 00000000.
    for (size_t i = 0; i < depth; ++i)
    {
        uint32_t n = uint32_t(octets.size());
        std::string head = "A";
        // The length goes out with its highest octet first.
        for (int shift = 24; shift >= 0; shift -= 8) head.push_back(char(n >> shift));
        octets = head + octets;
    }
    return octets;
}

} // namespace

TEST(Field, DecodesEveryTypeAndWritesItBack)
{
    struct Case
    {
        std::string hex; // type octet and value
        std::string text;
        bool integer;
    };
    // Equal octets under different types show the signedness: ff9c is -100 as 55 or 73 but 65436
    // as 75. In 7405 the bits print lowest first, so 05 gives 1,0,1. The decimal has 2 places and
    // 0x13a, or 314, which makes 3.14. The one-octet types print as a character, so 41 appears as
    // A. The string text needs its explicit length of 11 because of the zero octet inside.
    std::vector<Case> cases = {
        {"7405", "booleanset(1,0,1,0,0,0,0,0)", false},
        {"62fe", std::string("numeric(\xfe)"), true},
        {"4241", "numeric(A)", true},
        {"55ff9c", "numeric(-100)", true},
        {"75ff9c", "numeric(65436)", true},
        {"49fffffff6", "numeric(-10)", true},
        {"69fffffff6", "numeric(4294967286)", true},
        {"4cfffffffffffffffe", "numeric(-2)", true},
        {"6cfffffffffffffffe", "numeric(18446744073709551614)", true},
        {"663fc00000", "numeric(1.5)", false},
        {"64bff8000000000000", "numeric(-1.5)", false},
        {"44020000013a", "decimal(3.14)", false},
        {"73ff9c", "numeric(-100)", true},
        {"737fff", "numeric(32767)", true},
        {"5300000003610062", std::string("string(a\0b)", 11), false},
        {"540000000000000064", "numeric(100)", true},
        {"4600000000", "table()", false},
        {"4100000000", "array()", false},
        {"56", "void()", false},
        {"780000000200ff", "bytearray(00ff)", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.hex);
        StringBuffer buffer(fromHex(c.hex));
        InBuffer in(buffer);
        auto field = Field::decode(in);
        ASSERT_TRUE(field);
        EXPECT_EQ(buffer.size(), in.offset());
        // Types 55 and 73 both hold a signed short, so the type has to survive decoding for the
        // octets to come back the same.
        EXPECT_EQ(fromHex(c.hex)[0], field->typeID());
        EXPECT_EQ(c.hex, toHex(encode(*field)));
        EXPECT_EQ(c.hex, toHex(encode(*field->clone())));
        EXPECT_EQ(c.text, text(*field));
        EXPECT_EQ(c.integer, field->isInteger());

        // the value alone, cut anywhere, is out of range
        for (size_t length = 1; length < buffer.size(); ++length)
        {
            StringBuffer part(fromHex(c.hex).substr(0, length));
            InBuffer partIn(part);
            EXPECT_THROW(Field::decode(partIn), ProtocolException) << length;
        }
    }
}

TEST(Field, UnknownTypeOctetConsumesOnlyItself)
{
    for (char type : {'Z', '\0', '\xff', 'c', 'v'})
    {
        // The octets after the unknown type would themselves form a complete field, 'I' with the
        // four octets "rest". A decoder that read on would return that field and move the offset
        // past 1.
        StringBuffer buffer(std::string(1, type) + "\x49rest");
        InBuffer in(buffer);
        EXPECT_EQ(nullptr, Field::decode(in));
        EXPECT_EQ(1u, in.offset());
    }
}

TEST(Field, NumericConversions)
{
    struct Case
    {
        // A maker rather than the field itself, because an initializer list copies its elements
        // and a unique_ptr can't be copied.
        std::function<std::unique_ptr<Field>()> make;
        uint8_t u8;
        uint32_t u32;
        int32_t i32;
        int64_t i64;
        uint64_t u64;
        double d;
    };
    const double two63 = 9223372036854775808.0;
    // Integers narrow to their low bits: 0x12345678 becomes 0x78, and 2^63 becomes 0 in 32 bits
    // but the minimum as a signed 64-bit value. Floating values drop the fraction, so -3.9 is -3
    // when signed and 0 when unsigned, and NaN is 0. A decimal converts only to double here, and
    // the string "42" is not parsed as a number.
    std::vector<Case> cases = {
        {[] { return std::make_unique<Long>(-1); }, 0xff, 0xffffffffu, -1, -1, ~uint64_t(0), -1.0},
        {[] { return std::make_unique<ULong>(0x12345678u); }, 0x78, 0x12345678u, 0x12345678, 0x12345678, 0x12345678u,
         305419896.0},
        {[] { return std::make_unique<ULongLong>(uint64_t(1) << 63); }, 0, 0, 0, std::numeric_limits<int64_t>::min(),
         uint64_t(1) << 63, two63},
        {[] { return std::make_unique<Timestamp>(~uint64_t(0)); }, 0xff, 0xffffffffu, -1, -1, ~uint64_t(0),
         18446744073709551615.0},
        {[] { return std::make_unique<SignedShort>(-2); }, 0xfe, 0xfffffffeu, -2, -2, ~uint64_t(1), -2.0},
        {[] { return std::make_unique<Octet>(-128); }, 0x80, 0xffffff80u, -128, -128, ~uint64_t(127), -128.0},
        {[] { return std::make_unique<Double>(3.9); }, 3, 3, 3, 3, 3, 3.9},
        {[] { return std::make_unique<Double>(-3.9); }, 0, 0, -3, -3, 0, -3.9},
        // out of range floating values are held at the target's limits
        {[] { return std::make_unique<Double>(1e30); }, 0xff, 0xffffffffu, std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int64_t>::max(), ~uint64_t(0), 1e30},
        {[] { return std::make_unique<Float>(-1e30f); }, 0, 0, std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int64_t>::min(), 0, double(-1e30f)},
        {[] { return std::make_unique<Double>(std::nan("")); }, 0, 0, 0, 0, 0, std::nan("")},
        {[] { return std::make_unique<DecimalField>(2, 314); }, 0, 0, 0, 0, 0, 3.14},
        {[] { return std::make_unique<LongString>("42"); }, 0, 0, 0, 0, 0, 0},
        {[] { return std::make_unique<BooleanSet>(true); }, 0, 0, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto field = cases[i].make();
        const Field &f = *field;
        EXPECT_EQ(cases[i].u8, uint8_t(f));
        EXPECT_EQ(cases[i].u32, uint32_t(f));
        EXPECT_EQ(cases[i].i32, int32_t(f));
        EXPECT_EQ(cases[i].i64, int64_t(f));
        EXPECT_EQ(cases[i].u64, uint64_t(f));
        // NaN compares unequal to itself, so it needs its own check.
        if (std::isnan(cases[i].d))
            EXPECT_TRUE(std::isnan(double(f)));
        else
            EXPECT_DOUBLE_EQ(cases[i].d, double(f));
        // No case here yields a C string, not even the LongString.
        EXPECT_EQ(nullptr, static_cast<const char *>(f));
    }
    // an unsigned value past 2^63 converts as the unsigned value
    EXPECT_GT(float(ULongLong(~uint64_t(0))), 1.8e19f);
}

TEST(Field, BooleanSetBits)
{
    // The first argument is bit 0, so true in the second and the last place gives 0x02 + 0x80 =
    // 0x82.
    BooleanSet bits(false, true, false, false, false, false, false, true);
    EXPECT_EQ(0x82, bits.value());
    EXPECT_TRUE(bits.get(1));
    EXPECT_TRUE(bits.get(7));
    EXPECT_FALSE(bits.get(8));
    bits.set(9, true);
    // Positions past 7 are ignored. Wrapped round to bit 0, this call would turn 0x82 into 0x83.
    bits.set(8, true);
    EXPECT_EQ(0x82, bits.value());
    bits.set(0, true);
    // Setting bit 0 made 0x83; clearing bit 7 takes away 0x80 and leaves 0x03.
    bits.set(7, false);
    EXPECT_EQ(0x03, bits.value());
    EXPECT_EQ("booleanset(1,1,0,0,0,0,0,0)", text(bits));
    EXPECT_EQ(0x00, BooleanSet().value());
}

TEST(Field, StringsAreCutToWhatTheirLengthCanCount)
{
    // One more character than the single length octet of a short string can count.
    std::string text256(256, 'a');
    // Covers the ways to pass the text: a named string, a temporary, a view and a C string. The
    // cut has to happen in each.
    std::vector<ShortString> shorts = {ShortString(text256), ShortString(std::string(text256)),
                                       ShortString(std::string_view(text256)), ShortString(text256.c_str())};
    for (const auto &s : shorts)
    {
        EXPECT_EQ(255u, s.value().size());
        // The size counts the length octet, 255 + 1, and the encoded form below adds the type
        // octet for 257.
        EXPECT_EQ(256u, s.size());
        std::string octets = encode(s);
        // The length octet follows the type. An uncut length of 256 would wrap to 0 here, and a
        // reader would take the characters for the next value.
        EXPECT_EQ(char(255), octets[1]);
        EXPECT_EQ(257u, octets.size());
    }
    // A null pointer counts as an empty string.
    EXPECT_EQ("", ShortString(static_cast<const char *>(nullptr)).value());
    EXPECT_EQ(300u, LongString(std::string(300, 'b')).value().size());
    // The length decides where a string ends, so zero octets are kept as content.
    EXPECT_EQ(std::string("\0\0", 2), ShortString(std::string("\0\0", 2)).value());
}

TEST(Field, NestingIsBounded)
{
    {
        // Exactly Limit levels are still accepted; the first depth to fail is one more.
        StringBuffer buffer(nestedArrays(NestingGuard::Limit));
        InBuffer in(buffer);
        auto field = Field::decode(in);
        ASSERT_TRUE(field);
        EXPECT_EQ(buffer.size(), field->size() + 1);
    }
    // deeper nesting, as deep as a large frame can hold, fails cleanly and
    // leaves the count as it was for the next decode
    for (size_t depth : {NestingGuard::Limit + 1, size_t(30000)})
    {
        StringBuffer buffer(nestedArrays(depth));
        InBuffer in(buffer);
        // Caught by hand because the message matters: a length error would throw the same
        // exception type.
        try
        {
            Field::decode(in);
            ADD_FAILURE() << depth;
        }
        catch (const ProtocolException &e)
        {
            EXPECT_STREQ("field nesting too deep", e.what());
        }
    }
    // Uses the full depth on purpose: had a failed decode left even one level counted, this one
    // would exceed the limit and throw.
    StringBuffer buffer(nestedArrays(NestingGuard::Limit));
    InBuffer in(buffer);
    EXPECT_NO_THROW(Field::decode(in));
}
