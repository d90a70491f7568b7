// Message properties, envelopes and messages: golden octets of an
// independent encoder, presence flags, truncated input, body assembly.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "amqp/array.h"
#include "amqp/bytearray.h"
#include "amqp/envelope.h"
#include "amqp/message.h"
#include "amqp/metadata.h"
#include "amqp/protocolexception.h"
#include "amqp/reducedbuffer.h"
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

// Compares size() with the octets written on every call, so each test that encodes checks this as
// well. A mismatch is reported but the octets are still returned.
std::string encode(const MetaData &meta)
{
    StringOutBuffer out;
    meta.fill(out);
    EXPECT_EQ(meta.size(), out.octets.size()) << "size() disagrees with fill()";
    return out.octets;
}

// Expects the block to use up its input exactly, so octets left over fail the test. The result is
// used after the local buffer is gone, so it may not refer to it. Truncated input throws
// ProtocolException out of this function.
MetaData decode(const std::string &octets)
{
    StringBuffer buffer(octets);
    InBuffer in(buffer);
    MetaData meta(in);
    EXPECT_EQ(octets.size(), in.offset());
    return meta;
}

// The headers and values the generator gives its block with all properties.
MetaData allProperties()
{
    // A table within an array within a table, so that the nested lengths and types are covered as
    // well.
    Table death;
    death.set("count", Long(2)).set("queue", LongString("q"));
    Array deaths;
    deaths.push_back(death);
    Table headers;
    headers.set("expires", Long(1766059200))
        .set("x-binary", ByteArray(std::string("\x01\x02", 2)))
        .set("x-death", deaths);

    MetaData meta;
    // The setters run in the reverse of wire order. The encoding matches the golden octets only if
    // fill orders properties by itself and not by the order of the calls.
    meta.setClusterID("cluster");
    meta.setAppID("holdvane");
    meta.setUserID("guest");
    meta.setTypeName("kind");
    meta.setTimestamp(1766059200);
    meta.setMessageID("msg-1");
    meta.setExpiration("60000");
    meta.setReplyTo("replies");
    meta.setCorrelationID("corr-1");
    meta.setPriority(9);
    meta.setDeliveryMode(2);
    meta.setHeaders(headers);
    meta.setContentEncoding("gzip");
    meta.setContentType("application/json");
    return meta;
}

// Each property's presence test and remover, in wire order.
struct Property
{
    const char *name;
    std::function<bool(const MetaData &)> has;
    std::function<void(MetaData &)> remove;
    // True if the getter gives what an absent property gives: an empty string or table, or 0. This
    // checks the value apart from the flag.
    std::function<bool(const MetaData &)> isDefault;
};

// Built at the first call and shared afterwards. A new property needs a row here, or the loops
// over this list will miss it.
const std::vector<Property> &properties()
{
    static const std::vector<Property> all = {
        {"contentType", &MetaData::hasContentType, &MetaData::removeContentType,
         [](const MetaData &m) { return m.contentType().empty(); }},
        {"contentEncoding", &MetaData::hasContentEncoding, &MetaData::removeContentEncoding,
         [](const MetaData &m) { return m.contentEncoding().empty(); }},
        {"headers", &MetaData::hasHeaders, &MetaData::removeHeaders,
         [](const MetaData &m) { return m.headers().keys().empty(); }},
        {"deliveryMode", &MetaData::hasDeliveryMode, &MetaData::removeDeliveryMode,
         [](const MetaData &m) { return m.deliveryMode() == 0; }},
        {"priority", &MetaData::hasPriority, &MetaData::removePriority,
         [](const MetaData &m) { return m.priority() == 0; }},
        {"correlationID", &MetaData::hasCorrelationID, &MetaData::removeCorrelationID,
         [](const MetaData &m) { return m.correlationID().empty(); }},
        {"replyTo", &MetaData::hasReplyTo, &MetaData::removeReplyTo,
         [](const MetaData &m) { return m.replyTo().empty(); }},
        {"expiration", &MetaData::hasExpiration, &MetaData::removeExpiration,
         [](const MetaData &m) { return m.expiration().empty(); }},
        {"messageID", &MetaData::hasMessageID, &MetaData::removeMessageID,
         [](const MetaData &m) { return m.messageID().empty(); }},
        {"timestamp", &MetaData::hasTimestamp, &MetaData::removeTimestamp,
         [](const MetaData &m) { return m.timestamp() == 0; }},
        {"typeName", &MetaData::hasTypeName, &MetaData::removeTypeName,
         [](const MetaData &m) { return m.typeName().empty(); }},
        {"userID", &MetaData::hasUserID, &MetaData::removeUserID, [](const MetaData &m) { return m.userID().empty(); }},
        {"appID", &MetaData::hasAppID, &MetaData::removeAppID, [](const MetaData &m) { return m.appID().empty(); }},
        {"clusterID", &MetaData::hasClusterID, &MetaData::removeClusterID,
         [](const MetaData &m) { return m.clusterID().empty(); }},
    };
    return all;
}

} // namespace

// Each block is checked twice: values set by hand must encode to the golden octets, and the golden
// octets must survive decoding and encoding.
TEST(MetaData, MatchesIndependentEncoder)
{
    struct Case
    {
        const char *name;
        std::function<MetaData()> build;
    };
    std::vector<Case> cases = {
        {"none", [] { return MetaData(); }},
        {"timestamp",
         [] {
             MetaData m;
             m.setTimestamp(100);
             return m;
         }},
        {"textpersistent",
         [] {
             MetaData m;
             m.setDeliveryMode(2);
             m.setContentType("text/plain");
             return m;
         }},
        {"all", allProperties},
        {"replyto",
         [] {
             MetaData m;
             m.setPriority(1);
             m.setReplyTo("back");
             return m;
         }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string expected = golden("properties", c.name);
        EXPECT_EQ(toHex(expected), toHex(encode(c.build())));
        EXPECT_EQ(toHex(expected), toHex(encode(decode(expected))));
    }
    // Without properties only the flag word is left, 2 octets of zero.
    EXPECT_EQ("0000", toHex(encode(MetaData())));
    EXPECT_EQ(2u, MetaData().size());
    // The flag word 0x0040 marks the timestamp, and 8 octets with 100, or 0x64, follow. This ties
    // the golden file itself to a known value.
    EXPECT_EQ("00400000000000000064", toHex(golden("properties", "timestamp")));
}

TEST(MetaData, DecodesEveryProperty)
{
    MetaData meta = decode(golden("properties", "all"));
    for (const auto &p : properties()) EXPECT_TRUE(p.has(meta)) << p.name;
    EXPECT_EQ("application/json", meta.contentType());
    EXPECT_EQ("gzip", meta.contentEncoding());
    EXPECT_EQ(1766059200, int32_t(meta.headers().get("expires")));
    // The type code tells a byte array from a long string, which has the code 'S'. Comparing the
    // contents alone would not.
    EXPECT_EQ('x', meta.headers().get("x-binary").typeID());
    EXPECT_EQ(2, meta.deliveryMode());
    EXPECT_EQ(9, meta.priority());
    EXPECT_EQ("corr-1", meta.correlationID());
    EXPECT_EQ("replies", meta.replyTo());
    EXPECT_EQ("60000", meta.expiration());
    EXPECT_EQ("msg-1", meta.messageID());
    EXPECT_EQ(1766059200u, meta.timestamp());
    EXPECT_EQ("kind", meta.typeName());
    EXPECT_EQ("guest", meta.userID());
    EXPECT_EQ("holdvane", meta.appID());
    EXPECT_EQ("cluster", meta.clusterID());

    // copies take flags and values
    MetaData copy(meta);
    MetaData other;
    other.set(meta);
    EXPECT_EQ(encode(meta), encode(copy));
    EXPECT_EQ(encode(meta), encode(other));
}

// Removes one property at a time from a full set and checks that its flag, value and octets go
// while the others keep their flags, which would show a remover that clears the wrong bit.
TEST(MetaData, RemovingClearsFlagValueAndEncoding)
{
    const auto &all = properties();
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE(all[i].name);
        MetaData meta = allProperties();
        all[i].remove(meta);
        EXPECT_FALSE(all[i].has(meta));
        EXPECT_TRUE(all[i].isDefault(meta));
        for (size_t j = 0; j < all.size(); ++j)
        {
            if (j != i)
            {
                EXPECT_TRUE(all[j].has(meta)) << all[j].name;
            }
        }
        // what is written is what decodes: the property is gone, the rest stays
        std::string octets = encode(meta);
        MetaData decoded = decode(octets);
        EXPECT_FALSE(all[i].has(decoded));
        EXPECT_EQ(octets, encode(decoded));
        // Strictly smaller, because each property in the full set takes at least one octet.
        EXPECT_LT(octets.size(), encode(allProperties()).size());
    }
    // Setting and removing the only property has to lead back to the empty block, with no flag
    // left behind.
    MetaData back;
    back.setReplyTo("back");
    back.removeReplyTo();
    EXPECT_EQ("0000", toHex(encode(back)));
}

TEST(MetaData, ValueWithoutFlagIsNotWritten)
{
    // a value stays while its bit is clear, and neither it nor its size is written
    MetaData meta = decode(fromHex("0000"));
    meta.setTimestamp(5);
    meta.removeTimestamp();
    EXPECT_FALSE(meta.hasTimestamp());
    // The 2 octets are the flag word alone. A timestamp that still counted would make it 10.
    EXPECT_EQ(2u, meta.size());
}

// The 14 properties take 14 of the 16 flag bits. The decoder has to keep the other bits as
// received, or the block would not be written again as it came.
TEST(MetaData, SpareFlagBitsComeBackUnchanged)
{
    std::string octets = golden("properties", "spareflags");
    MetaData meta = decode(octets);
    EXPECT_TRUE(meta.hasTimestamp());
    EXPECT_EQ(7u, meta.timestamp());
    EXPECT_EQ(toHex(octets), toHex(encode(meta)));
}

// Cuts each block at every length from 0 to one octet short, so the end falls within flags,
// lengths, strings and nested tables. Each cut has to throw; a constructor that returns is
// recorded as a failure and the loop goes on.
TEST(MetaData, EveryPrefixIsOutOfRange)
{
    for (const char *name : {"all", "textpersistent", "timestamp", "spareflags"})
    {
        std::string whole = golden("properties", name);
        for (size_t length = 0; length < whole.size(); ++length)
        {
            StringBuffer buffer(whole.substr(0, length));
            InBuffer in(buffer);
            try
            {
                MetaData meta(in);
                ADD_FAILURE() << name << " prefix " << length << " decoded";
            }
            catch (const ProtocolException &e)
            {
                EXPECT_STREQ("frame out of range", e.what());
            }
        }
    }
}

// Puts each replacement at each position. A damaged block may still decode, and then size and fill
// must agree, or it may throw the range error. An exception of another type fails the test.
TEST(MetaData, CorruptedOctetsNeverCrash)
{
    std::string whole = golden("properties", "all");
    // Low and high numbers upset lengths and flags, while the letters are field type codes for a
    // table, an array, a byte array and a long string, so a value can be read as another type.
    const char replacements[] = {'\x00', '\x01', '\x7f', '\x80', '\xff', 'F', 'A', 'x', 'S'};
    for (size_t pos = 0; pos < whole.size(); ++pos)
    {
        for (char replacement : replacements)
        {
            std::string octets = whole;
            octets[pos] = replacement;
            StringBuffer buffer(octets);
            InBuffer in(buffer);
            try
            {
                MetaData meta(in);
                StringOutBuffer out;
                meta.fill(out);
                EXPECT_EQ(meta.size(), out.octets.size());
            }
            catch (const ProtocolException &e)
            {
                EXPECT_STREQ("frame out of range", e.what());
            }
        }
    }
}

// The block takes 15 octets: 2 of flags, 4 of table length, then 9 of table, made up of 3 for the
// key "a" and its type, 4 for the string length and 2 for "hi". A view of 13 ends just before
// "hi", so the read has to fail although the underlying buffer goes on.
TEST(MetaData, ReadsStayInsideABoundedBuffer)
{
    // a properties block whose headers claim more octets than its bounded
    // view holds, followed by octets that would satisfy an unbounded read
    std::string block = fromHex("2000"
                                "00000009"
                                "016153"
                                "00000002"
                                "6869") +
                        std::string(32, 'z');
    StringBuffer whole(block);
    ReducedBuffer bounded(whole, 0, 13);
    InBuffer in(bounded);
    EXPECT_THROW(MetaData meta(in), ProtocolException);

    // the same block in a large enough view decodes
    ReducedBuffer enough(whole, 0, 15);
    InBuffer fits(enough);
    MetaData meta(fits);
    // The cast selects the field's conversion to a string.
    EXPECT_EQ("hi", static_cast<const std::string &>(meta.headers().get("a")));
}

// Equal addresses show that the envelope and its copy share the caller's octets, so these must
// outlive both. The properties, in contrast, belong to each envelope.
TEST(Envelope, RefersToTheCallersBody)
{
    const char body[] = "payload";
    Envelope envelope(body, 7);
    envelope.setContentType("text/plain");
    EXPECT_EQ(body, envelope.body());
    EXPECT_EQ(7u, envelope.bodySize());
    EXPECT_FALSE(envelope.hasHeaders());
    Envelope copy(envelope);
    EXPECT_EQ(body, copy.body());
    EXPECT_EQ("text/plain", copy.contentType());
}

TEST(Message, AssemblesItsBody)
{
    struct Case
    {
        size_t bodySize;
        std::vector<size_t> pieces;
        std::vector<bool> complete;
        // Whether the message had to join pieces in memory of its own. If the first piece holds
        // the whole body, body() points into that piece instead.
        bool copied;
    };
    // In the case of 4 and 10 with a body of 10, the first append leaves 6 open and returns false;
    // the second takes 6, ignores the other 4 and returns true. In the case of 9, 0 and 1, the
    // empty piece changes nothing.
    std::vector<Case> cases = {
        {10, {10}, {true}, false},
        {10, {4, 4, 2}, {false, false, true}, true},
        {10, {4, 10}, {false, true}, true}, // only the remaining 6 are taken
        {10, {15}, {true}, false},          // the piece holds the whole body and more
        {10, {9, 0, 1}, {false, false, true}, true},
        {1, {1}, {true}, false},
    };
    std::string source;
    for (int i = 0; i < 64; ++i) source.push_back(char('a' + i % 26));
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pieces.size());
        Message message("exchange", "key");
        // The size has to be known before the first append, since it decides when the body is
        // complete and how much of a piece is taken.
        message.setBodySize(c.bodySize);
        // The pieces stay alive until the checks are done, because the message may refer to the
        // first one.
        std::vector<std::string> pieces;
        size_t at = 0;
        for (size_t size : c.pieces)
        {
            pieces.push_back(source.substr(at, size));
            at += size;
        }
        // A separate loop, so that all pieces are in place before a pointer is taken. Growth of
        // the vector could move a short string and its characters.
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(c.complete[i], message.append(pieces[i].data(), pieces[i].size())) << "piece " << i;
        EXPECT_EQ(source.substr(0, c.bodySize), std::string(message.body(), message.bodySize()));
        // Compares addresses to tell a reference to the first piece from a copy with the same
        // text.
        EXPECT_EQ(!c.copied, message.body() == pieces[0].data());
    }
    Message message("ex", "rk");
    EXPECT_EQ("ex", message.exchange());
    EXPECT_EQ("rk", message.routingKey());
    // With no size set and nothing appended, the body is null with size 0.
    EXPECT_EQ(0u, message.bodySize());
    EXPECT_EQ(nullptr, message.body());
    MetaData props;
    props.setTimestamp(42);
    // Takes over the properties only.
    message.set(props);
    EXPECT_EQ(42u, message.timestamp());
}
