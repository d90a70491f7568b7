// Tables and arrays: golden octets of an independent encoder, bounded
// decoding of malformed and truncated input, the "x" byte array, the API.
#include <gtest/gtest.h>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include "amqp/array.h"
#include "amqp/booleanset.h"
#include "amqp/bytearray.h"
#include "amqp/decimalfield.h"
#include "amqp/numericfield.h"
#include "amqp/protocolexception.h"
#include "amqp/stringfield.h"
#include "amqp/table.h"
#include "amqp/voidfield.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/vectors.h"

using namespace AMQP;
using AMQP::Test::fromHex;
using AMQP::Test::golden;
using AMQP::Test::StringBuffer;
using AMQP::Test::StringOutBuffer;
using AMQP::Test::toHex;

namespace
{

// Since golden comparisons and round trips both go through here, each of them also checks that
// size() announces exactly what fill() writes.
std::string encode(const Field &field)
{
    StringOutBuffer out;
    field.fill(out);
    EXPECT_EQ(field.size(), out.octets.size()) << "size() disagrees with fill()";
    return out.octets;
}

// Decodes octets as a table that must take all of them.
Table decodeTable(const std::string &octets)
{
    StringBuffer buffer(octets);
    InBuffer in(buffer);
    Table table(in);
    // A decoder that gets the values right but stops early, or leaves dropped entries unread,
    // fails here. The check is not fatal, so the table is still returned to the caller.
    EXPECT_EQ(octets.size(), in.offset());
    return table;
}

// The conversions a user writes: implicit, through the field's conversion
// operators (a static_cast would be a downcast instead).
const Table &asTable(const Field &field)
{
    return field;
}
const Array &asArray(const Field &field)
{
    return field;
}
const std::string &asString(const Field &field)
{
    // The result is a reference, so the field passed in has to live as long as the returned string
    // is used.
    return field;
}

std::string text(const Field &field)
{
    std::ostringstream stream;
    stream << field;
    return stream.str();
}

// Either decodes or raises "frame out of range"; returns whether it decoded.
bool decodesOrOutOfRange(const std::string &octets, std::function<void(InBuffer &)> decode)
{
    StringBuffer buffer(octets);
    InBuffer in(buffer);
    try
    {
        decode(in);
        return true;
    }
    catch (const ProtocolException &e)
    {
        // A protocol exception with another text fails the test but still counts as not decoded.
        // An exception of another type is not caught here and ends the test as a failure.
        EXPECT_STREQ("frame out of range", e.what()) << toHex(octets);
        return false;
    }
}

// Has to match the golden vector "rich" entry for entry, so a change here needs a new vector too.
// The keys are set in descending order while the encoding is ascending, which shows that the table
// sorts them itself.
Table richTable()
{
    Table four;
    four.set("four", Long(4));
    Array inner;
    inner.push_back(Long(3));
    Array array;
    array.push_back(Long(1));
    array.push_back(LongString("two"));
    array.push_back(inner);
    array.push_back(four);
    array.push_back(VoidField());
    // The six elements mix scalars, a nested array, a nested table, a void and a boolean.
    // DecodedValuesConvert reads them back by index, so their order matters.
    array.push_back(BooleanSet(true));

    Table deeper;
    deeper.set("text", LongString("inner"));
    Table nested;
    nested.set("list", Array()).set("deeper", deeper);

    Table rich;
    // The lowest int32 is spelled -2147483647 - 1 because 2147483648 alone does not fit an int.
    // The decimal is 314 with two places, so 3.14. The binary value passes its length of 4 because
    // its first octet is zero and would end a C string.
    rich.set("void", VoidField())
        .set("true", BooleanSet(true))
        .set("text", LongString("caf\xc3\xa9 \xe2\x98\x95"))
        .set("stamp", Timestamp(1797595200))
        .set("nested", nested)
        .set("int64", ULongLong(uint64_t(1) << 40))
        .set("int32", Long(-2147483647 - 1))
        .set("false", BooleanSet(false))
        .set("empty", Table())
        .set("decimal", DecimalField(2, 314))
        .set("binary", ByteArray(std::string("\x00\x01\xfe\xff", 4)))
        .set("array", array);
    return rich;
}

} // namespace

TEST(Table, MatchesIndependentEncoder)
{
    struct Case
    {
        const char *name;
        std::function<Table()> build;
    };
    // Each name doubles as the name of the vector in group "table". In "prefix" the keys arrive as
    // b, ab, a and have to be written as a, ab, b.
    std::vector<Case> cases = {
        {"empty", [] { return Table(); }},
        {"sorted", [] { return Table().set("version", LongString("0.1")).set("product", LongString("holdvane")); }},
        {"prefix", [] { return Table().set("b", Long(3)).set("ab", Long(2)).set("a", Long(1)); }},
        {"rich", richTable},
        {"binary",
         [] {
             // The literal is split after \xff because a hex escape takes in every hex digit that
             // follows, and the b of "binary" is one. The length is 1 + 1 + 6 + 1 = 9 octets.
             return Table().set("x-binary", ByteArray(std::string("\x00\xff"
                                                                  "binary\x01",
                                                                  9)));
         }},
        {"longstring", [] { return Table().set("long", LongString(std::string(300, 'x'))); }},
        {"unsigned",
         [] { return Table().set("u", UShort(65535)).set("i", ULong(4294967295u)).set("l", ULongLong(~uint64_t(0))); }},
        {"signed",
         [] { return Table().set("U", Short(-32768)).set("I", Long(-5)).set("L", LongLong(-(int64_t(1) << 62))); }},
        {"octets", [] { return Table().set("b", Octet(-2)).set("B", UOctet(65)); }},
        {"floats", [] { return Table().set("f", Float(1.0f)).set("d", Double(-2.5)); }},
        {"short",
         [] {
             Array shorts;
             shorts.push_back(SignedShort(-32768));
             shorts.push_back(SignedShort(1));
             return Table().set("p", SignedShort(32767)).set("n", SignedShort(-2)).set("a", shorts);
         }},
        {"shortstring", [] { return Table().set("s", ShortString("short")); }},
        {"booleans", [] { return Table().set("t", BooleanSet(true, false, true, false, false, true, false, true)); }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string expected = golden("table", c.name);
        // Both sides are compared as hex so that a failure prints readable octets.
        EXPECT_EQ(toHex(expected), toHex(encode(c.build())));
        // decoding and writing again gives the same octets, types included
        EXPECT_EQ(toHex(expected), toHex(encode(decodeTable(expected))));
    }
}

TEST(Table, DecodedValuesConvert)
{
    Table rich = decodeTable(golden("table", "rich"));
    EXPECT_EQ(12u, rich.keys().size());
    EXPECT_EQ(-2147483647 - 1, int32_t(rich.get("int32")));
    EXPECT_TRUE(rich.get("int32").isInteger());
    EXPECT_EQ(uint64_t(1) << 40, uint64_t(rich.get("int64")));
    EXPECT_EQ(1797595200u, uint64_t(rich.get("stamp")));
    EXPECT_EQ('T', rich.get("stamp").typeID());
    EXPECT_EQ("caf\xc3\xa9 \xe2\x98\x95", asString(rich.get("text")));
    // The stored pair is 2 places and 314, and 314 / 100 gives 3.14.
    EXPECT_DOUBLE_EQ(3.14, double(rich.get("decimal")));
    EXPECT_TRUE(rich.get("void").isVoid());

    const Field &yes = rich.get("true");
    EXPECT_TRUE(yes.isBoolean());
    // A boolean is no number: converted to an integer it gives 0 even though the flag is set. The
    // flag has to be read from the set itself, at position 0.
    EXPECT_EQ(0, int32_t(yes));
    EXPECT_TRUE(static_cast<const BooleanSet &>(yes).get(0));

    const Array &array = rich.get("array");
    // Fatal on purpose: an index past the end gives an empty string instead of an error, so with a
    // wrong count the checks below would compare misleading values.
    ASSERT_EQ(6u, array.count());
    EXPECT_EQ("two", asString(array.get(1)));
    EXPECT_EQ(3, int32_t(asArray(array.get(2)).get(0)));
    EXPECT_EQ(4, int32_t(asTable(array.get(3)).get("four")));
    EXPECT_TRUE(array.get(4).isVoid());
    EXPECT_TRUE(array.get(5).isBoolean());

    const Table &nested = rich.get("nested");
    EXPECT_EQ("inner", asString(asTable(nested.get("deeper")).get("text")));

    // an absent key and a too high index give an empty short string
    for (const Field *absent : {&rich.get("absent"), &array.get(6), &array.get(255)})
    {
        EXPECT_TRUE(absent->isString());
        // A decoded signed short carries the type octet 's' as well, so typeID cannot tell it from
        // this empty short string. isString and isInteger can.
        EXPECT_EQ('s', absent->typeID());
        EXPECT_EQ("", asString(*absent));
        EXPECT_EQ(0, int32_t(*absent));
        EXPECT_EQ(0.0, double(*absent));
    }
    // a value converted to a type it is not gives that type's empty value
    EXPECT_EQ(0u, asTable(rich.get("text")).keys().size());
    EXPECT_EQ(0u, asArray(rich.get("nested")).count());
}

TEST(Table, SignedShortIsAnIntegerWrittenBackAsItCame)
{
    // "s" as the broker and its clients send it: a 16-bit integer, in a
    // table and in an array, with entries behind it that must still be read
    std::string octets = golden("table", "short");
    Table table = decodeTable(octets);
    EXPECT_EQ(octets, encode(table));
    // The copy has to keep the 16-bit type. A copy stored as a wider integer would hold the same
    // value but write other octets.
    EXPECT_EQ(octets, encode(Table(table)));
    EXPECT_EQ("table(a:array(numeric(-32768),numeric(1)),n:numeric(-2),p:numeric(32767))", text(table));
    const Field &negative = table.get("n");
    EXPECT_EQ('s', negative.typeID());
    EXPECT_TRUE(negative.isInteger());
    EXPECT_FALSE(negative.isString());
    EXPECT_EQ(-2, int16_t(negative));
    EXPECT_EQ(-2, int64_t(negative));
    // The same 16 bits read as unsigned: 65536 - 2 = 65534. The wider signed conversion above has
    // to extend the sign and stay at -2.
    EXPECT_EQ(65534u, uint16_t(negative));
    EXPECT_EQ("", asString(negative));
    const Array &array = table.get("a");
    ASSERT_EQ(2u, array.count());
    EXPECT_EQ('s', array.get(0).typeID());
    EXPECT_EQ(-32768, int32_t(array.get(0)));

    // a short string never goes into a table or an array as "s"
    Array texts;
    // Written under 's', "abc" would be the octets 03 61 62 63, and a reader would take 03 61 as
    // the integer 865 and 62 as the start of the next entry. The container therefore stores it as
    // a long string, 'S'.
    texts.push_back(ShortString("abc"));
    Table holder;
    // The last entry stores what get returns for a missing key, an empty short string, which has
    // to become 'S' as well.
    holder.set("t", ShortString("abc")).set("list", texts).set("absent", holder.get("nothing"));
    EXPECT_EQ('S', holder.get("t").typeID());
    EXPECT_EQ("abc", asString(holder.get("t")));
    EXPECT_EQ('S', asArray(holder.get("list")).get(0).typeID());
    EXPECT_EQ('S', holder.get("absent").typeID());
    EXPECT_EQ(encode(holder), encode(decodeTable(encode(holder))));
}

TEST(Table, ByteArrayIsKeptAndWrittenBackUnchanged)
{
    // as a header value, among other entries, and inside an array
    Array list;
    list.push_back(ByteArray(std::string("\x00\x01", 2)));
    Table headers;
    headers.set("a", LongString("before"))
        .set("x-binary", ByteArray(std::string("\x00\xff\x80 raw", 7)))
        .set("x-list", list)
        .set("z", Long(7));
    std::string octets = encode(headers);
    // The entry is the key length 8, the key, the type octet x, a four-octet count of 7 and then
    // the raw octets, zero included.
    EXPECT_NE(std::string::npos, octets.find(std::string("\x08x-binaryx\x00\x00\x00\x07\x00\xff\x80 raw", 19)));

    Table decoded = decodeTable(octets);
    EXPECT_EQ(octets, encode(decoded));
    const Field &binary = decoded.get("x-binary");
    EXPECT_EQ('x', binary.typeID());
    EXPECT_EQ(std::string("\x00\xff\x80 raw", 7), asString(binary));
    EXPECT_EQ("bytearray(00ff8020726177)", text(binary));
    // This entry lies behind the byte arrays, so it reads correctly only if their counts were
    // consumed exactly.
    EXPECT_EQ(7, int32_t(decoded.get("z")));
    EXPECT_EQ("before", asString(decoded.get("a")));
    EXPECT_EQ('x', asArray(decoded.get("x-list")).get(0).typeID());

    // and the copy a table makes of it stays a byte array
    Table copy(decoded);
    EXPECT_EQ(octets, encode(copy));
}

TEST(Table, DecodingFollowsTheEntries)
{
    struct Case
    {
        const char *name;
        std::string hex;
        std::string expected; // text form of the decoded table
    };
    // Each input begins with a four-octet count of the octets that follow. In the first case 0e is
    // 14, two entries of 7: key length 1, key "a", type 49 ('I') and a four-octet value. For an
    // unknown type such as 5a the value's length is not known, so nothing is skipped after it.
    std::vector<Case> cases = {
        {"later duplicate wins",
         "0000000e"
         "016149"
         "00000001"
         "016149"
         "00000002",
         "table(a:numeric(2))"},
        // an unknown type octet drops the entry; the next octet starts the next entry
        {"unknown type dropped",
         "0000000a"
         "01615a"
         "016249"
         "00000005",
         "table(b:numeric(5))"},
        {"unknown type last",
         "00000003"
         "01615a",
         "table()"},
        {"array drops unknown",
         "0000000e"
         "0161"
         "41"
         "00000007"
         "5a"
         "49"
         "00000009"
         "56",
         "table(a:array(numeric(9),void()))"},
        {"empty key",
         "00000003"
         "00"
         "74"
         "01",
         "table(:booleanset(1,0,0,0,0,0,0,0))"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, text(decodeTable(fromHex(c.hex))));
    }
}

TEST(Table, EntriesNeverReadPastTheirByteCount)
{
    // each input holds enough octets after the table or array for the entry
    // to be read by a decoder that looked only at the end of the input
    struct Case
    {
        const char *name;
        bool array;
        std::string hex;
    };
    // In the first case the count 3 covers only the key length, the key and the type octet, so the
    // value lies outside although its octets are there. In "nested count past parent" the outer 7
    // is used up once the inner count is read, yet that asks for 16 more. Counts near 2^32 would
    // wrap in a 32-bit sum: fffffffc plus 4 gives 0 and would seem to fit.
    std::vector<Case> cases = {
        {"value past count", false,
         "00000003"
         "016149"
         "00000001"},
        {"key past count", false,
         "00000001"
         "05"
         "6162636465"
         "49"
         "00000001"},
        {"type octet past count", false,
         "00000002"
         "0161"
         "49"
         "00000001"},
        {"nested count past parent", false,
         "00000007"
         "016146"
         "00000010"
         "0000000000000000000000000000000000"},
        {"string past count", false,
         "00000008"
         "016153"
         "00000002"
         "616263"},
        {"count past input", false,
         "00000010"
         "016149000000"},
        {"huge count", false,
         "ffffffff"
         "016149"
         "00000001"},
        {"huge nested count", false,
         "00000009"
         "016146"
         "fffffffc"
         "000000000000"},
        {"huge string", false,
         "0000000a"
         "016153"
         "ffffffff"
         "61"},
        {"huge byte array", false,
         "0000000a"
         "016178"
         "fffffffb"
         "61"},
        {"element past count", true,
         "00000002"
         "49"
         "00000001"},
        {"nested array past parent", true,
         "00000005"
         "41"
         "00000004"
         "4900000001"},
        {"table in array past parent", true,
         "00000006"
         "46"
         "00000007"
         "016149000000010000"},
        {"huge array count", true,
         "fffffffe"
         "49"
         "00000001"},
        {"huge element string", true,
         "00000006"
         "53"
         "fffffffe"
         "61"
         "62"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string octets = fromHex(c.hex);
        // The flag picks the class that reads the outer count. Decoding happens in the
        // constructor, so the object itself is not needed.
        if (c.array)
            EXPECT_FALSE(decodesOrOutOfRange(octets, [](InBuffer &in) { Array array(in); }));
        else
            EXPECT_FALSE(decodesOrOutOfRange(octets, [](InBuffer &in) { Table table(in); }));
    }
}

TEST(Table, EveryPrefixDecodesOrIsOutOfRange)
{
    for (const char *name : {"rich", "binary", "signed", "floats", "short"})
    {
        std::string whole = golden("table", name);
        // The full length is left out, so each input is a true prefix and none may decode: either
        // the leading count is itself cut, or it promises more octets than are left.
        for (size_t length = 0; length < whole.size(); ++length)
        {
            EXPECT_FALSE(decodesOrOutOfRange(whole.substr(0, length), [](InBuffer &in) { Table table(in); }))
                << name << " prefix " << length;
        }
        // The uncut input has to decode, which shows that the refusals above come from the cut.
        EXPECT_TRUE(decodesOrOutOfRange(whole, [](InBuffer &in) { Table table(in); }));
    }
}

TEST(Table, CorruptedOctetsNeverCrash)
{
    // every octet of the rich table replaced by octets that change lengths,
    // counts and types: decoding either succeeds or is out of range
    std::string whole = golden("table", "rich");
    // The numbers shrink or inflate lengths and counts, and the letters turn one known type into
    // another, so that a value is read with the wrong layout. 'Z' is a type the decoder drops.
    const char replacements[] = {'\x00', '\x01', '\x7f', '\x80', '\xff', 'F', 'A', 'x', 's', 'S', 'Z'};
    size_t decoded = 0;
    for (size_t pos = 0; pos < whole.size(); ++pos)
    {
        for (char replacement : replacements)
        {
            // Starting from a fresh copy keeps the damage to one octet per run.
            std::string octets = whole;
            octets[pos] = replacement;
            if (decodesOrOutOfRange(octets, [](InBuffer &in) {
                    Table table(in);
                    // what decoded writes itself consistently
                    StringOutBuffer out;
                    // The result is not compared with the input, because dropped entries and
                    // duplicate keys can make it shorter. Only size() and fill() have to agree.
                    table.fill(out);
                    EXPECT_EQ(table.size(), out.octets.size());
                }))
                ++decoded;
        }
    }
    // Keeps the test from passing when every input is refused.
    EXPECT_GT(decoded, 0u);
}

TEST(Table, OrderedSetGetCopy)
{
    Table table;
    table.set("version", LongString("1")).set("product", LongString("p")).set("prod", Long(1));
    // A key that is a prefix of another sorts first. The extra parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ((std::vector<std::string>{"prod", "product", "version"}), table.keys());
    EXPECT_TRUE(table.contains("prod"));
    EXPECT_FALSE(table.contains("pro"));

    table.set("prod", Long(2));
    EXPECT_EQ(2, int32_t(table.get("prod")));
    EXPECT_EQ(3u, table.keys().size());

    // stored values are clones: the caller's field and copies are independent
    Long value(5);
    table.set("value", value);
    EXPECT_NE(&table.get("value"), static_cast<const Field *>(&value));
    Table copy(table);
    copy.set("value", Long(6));
    EXPECT_EQ(5, int32_t(table.get("value")));
    copy = table;
    EXPECT_EQ(5, int32_t(copy.get("value")));
    // asTable hands back the same object, so this is a self-assignment. An operator that cleared
    // its entries before copying would lose all four.
    copy = asTable(copy);
    EXPECT_EQ(4u, copy.keys().size());

    // setting an entry from a value of the same table
    table.set("again", table.get("product"));
    EXPECT_EQ("p", asString(table.get("again")));
    // The source is the very entry being replaced, so it has to be cloned before the old value is
    // released.
    table.set("product", table.get("product"));
    EXPECT_EQ("p", asString(table.get("product")));

    // a key longer than a short string can hold is cut, never mis-written
    std::string key(300, 'k');
    Table cut;
    cut.set(key, Long(1));
    // The key's length is written as one octet, so 255 is the limit. A length of 300 would be
    // written as 44, and the remaining 256 octets would be read as further entries.
    EXPECT_EQ(std::string(255, 'k'), cut.keys()[0]);
    EXPECT_EQ(encode(cut), encode(decodeTable(encode(cut))));
}

TEST(Table, SubscriptAssignsTypedFields)
{
    Table inner;
    inner.set("n", Long(1));
    Table table;
    table["flag"] = true;
    // A string literal converts to bool more readily than to std::string, so without an assignment
    // of its own for C strings this would store a boolean. The 'S' check below guards that.
    table["text"] = "plain";
    table["string"] = std::string("std");
    table["inner"] = inner;
    EXPECT_EQ('t', table.get("flag").typeID());
    EXPECT_TRUE(static_cast<const BooleanSet &>(table.get("flag")).get(0));
    EXPECT_EQ('S', table.get("text").typeID());
    EXPECT_EQ("plain", asString(table.get("text")));
    EXPECT_EQ('S', table.get("string").typeID());
    EXPECT_EQ('F', table.get("inner").typeID());
    // The assignment stored a copy, so this later change must not show in the table.
    inner.set("n", Long(2));
    EXPECT_EQ(1, int32_t(asTable(table.get("inner")).get("n")));
    EXPECT_EQ("table(flag:booleanset(1,0,0,0,0,0,0,0),inner:table(n:numeric(1)),string:string(std),text:string(plain))",
              text(table));
}

TEST(Array, KeepsOrderAndCopies)
{
    Array array;
    // An empty array is still written, as a four-octet count of zero.
    EXPECT_EQ("00000000", toHex(encode(array)));
    // Removing from an empty array has to be harmless and leave the count at 0, not wrap it.
    array.pop_back();
    EXPECT_EQ(0u, array.count());

    array.push_back(LongString("one"));
    array.push_back(Long(2));
    array.push_back(Array());
    EXPECT_EQ(3u, array.count());
    EXPECT_TRUE(array.get(5).isString());
    EXPECT_EQ("array(string(one),numeric(2),array())", text(array));

    Array copy(array);
    // The copy owns its elements: shortening it leaves the source at three, and the assignment
    // below brings the removed one back.
    copy.pop_back();
    EXPECT_EQ(3u, array.count());
    EXPECT_EQ(2u, copy.count());
    copy = array;
    EXPECT_EQ(encode(array), encode(copy));

    StringBuffer buffer(encode(array));
    InBuffer in(buffer);
    Array decoded(in);
    // The empty inner array is the last element, so the round trip also covers a count of zero
    // right at the end of the input.
    EXPECT_EQ(encode(array), encode(decoded));
}
