// The stored record: its exact bytes, a full round trip, and every cut of it.
#include <gtest/gtest.h>
#include <vector>
#include "amqp/bytearray.h"
#include "amqp/protocolexception.h"
#include "amqp/table.h"
#include "service/record/restored.h"
#include "service/record/storable.h"
#include "service/record/tests/helpers.h"

using StoreTest::Octets;

namespace
{

// The length is passed explicitly because a record holds zero bytes.
std::string bytes(const LMDB::Storable &record)
{
    return std::string(record.data(), record.size());
}

// Encoding the whole property set to bytes lets one string comparison cover every property and
// header.
std::string properties(const AMQP::MetaData &metadata)
{
    Octets out;
    metadata.fill(out);
    return out.text;
}

// a message that carries every property, a header table with a byte array and a binary body
struct Full
{
    // The length 12 keeps the leading and trailing zero bytes, which a plain literal would lose.
    // The body member is declared before the message, so it is already built when the message is
    // made from it.
    Full() : body(std::string("\x00\x01\xff\x80 binary\x00", 12)), message(StoreTest::message(body, "route.key"))
    {
        AMQP::Table headers;
        headers["text"] = "value";
        headers.set("blob", AMQP::ByteArray(std::string("\x00\xfe\x01", 3)));
        message->setContentType("application/octet-stream");
        message->setContentEncoding("identity");
        message->setHeaders(headers);
        message->setDeliveryMode(2);
        message->setPriority(9);
        message->setCorrelationID("correlation");
        message->setReplyTo("answers");
        message->setExpiration("60000");
        message->setMessageID("id-1");
        // Eight different bytes, so a swapped byte order would show.
        message->setTimestamp(0x0102030405060708ULL);
        message->setTypeName("type");
        message->setUserID("guest");
        message->setAppID("app");
        message->setClusterID("cluster");
    }
    std::string body;
    std::unique_ptr<AMQP::Message> message;
};

} // namespace

// Pins the stored layout byte for byte. Records already in a store are read back by this layout,
// so a change that breaks this test also changes how existing ones decode.
TEST(StoredRecord, GoldenBytes)
{
    struct Case
    {
        const char *name;
        std::string body, routingkey;
        bool timestamp;
        // The first case adds up to 22 bytes: 2 of property flags, 8 of body length, 3 of body, 8
        // of key length and 1 of key. With a timestamp the flags are followed by its 8 bytes, then
        // 16 zero bytes for two empty lengths. Lengths are given explicitly since the literals
        // contain zeros.
        std::string expected;
    } cases[] = {
        {"no properties", "abc", "k", false,
         std::string("\0\0"
                     "\0\0\0\0\0\0\0\3"
                     "abc"
                     "\0\0\0\0\0\0\0\1"
                     "k",
                     22)},
        {"timestamp only", "", "", true,
         std::string("\0\x40"
                     "\1\2\3\4\5\6\7\x08",
                     10) +
             std::string(16, '\0')},
        {"empty body and key", "", "", false, std::string(18, '\0')},
    };
    for (const Case &c : cases)
    {
        auto message = StoreTest::message(c.body, c.routingkey);
        if (c.timestamp) message->setTimestamp(0x0102030405060708ULL);
        LMDB::Storable record(10, 20, *message, 30);
        EXPECT_EQ(bytes(record), c.expected) << c.name;
        // The times and the tag are kept beside the record and are not part of its bytes.
        EXPECT_EQ(record.created(), 10);
        EXPECT_EQ(record.due(), 20);
        EXPECT_EQ(record.deliveryTag(), 30u);
    }
}

TEST(StoredRecord, RoundTripOfEveryProperty)
{
    Full full;
    LMDB::Storable record(1, 2, *full.message, 3);
    // 9 is the length of "route.key" and 16 the two length fields, so the allocation has no spare
    // byte.
    ASSERT_EQ(record.size(), full.message->size() + full.body.size() + 9 + 16);

    Restored restored(record.data(), record.size());
    const AMQP::Envelope &envelope = restored.envelope();
    // Compares everything at once; the single checks after it make sure that the accessors also
    // return the decoded values.
    EXPECT_EQ(properties(envelope), properties(*full.message));
    EXPECT_EQ(envelope.contentType(), "application/octet-stream");
    EXPECT_EQ(envelope.clusterID(), "cluster");
    EXPECT_EQ(envelope.timestamp(), 0x0102030405060708ULL);
    EXPECT_EQ(envelope.deliveryMode(), 2);
    ASSERT_TRUE(envelope.headers().contains("blob"));
    // The type is checked as well as the content, since a byte array read back as a plain text
    // would hold the same bytes.
    EXPECT_EQ(envelope.headers().get("blob").typeID(), 'x');
    EXPECT_EQ(static_cast<const std::string &>(envelope.headers().get("blob")), std::string("\x00\xfe\x01", 3));
    EXPECT_EQ(std::string(envelope.body(), envelope.bodySize()), full.body);
    EXPECT_EQ(restored.routingKey(), "route.key");

    // the body is used in place
    EXPECT_GE(envelope.body(), record.data());
    // Together with the check before, this proves that the body pointer lies inside the record,
    // which must therefore outlive the restored object.
    EXPECT_LT(envelope.body(), record.data() + record.size());
}

// Cuts the record at every possible length. A cut before the end of the body must throw, while a
// cut in the routing-key trailer still gives the properties and the body.
TEST(StoredRecord, EveryPrefixDecodesOrFailsCleanly)
{
    Full full;
    LMDB::Storable record(1, 2, *full.message, 3);
    std::string whole = bytes(record);
    // The 8 is the body length field. From this offset on only the trailer is left, 8 + 9 = 17
    // bytes.
    size_t bodyEnd = full.message->size() + 8 + full.body.size();
    std::string expected = properties(*full.message);

    for (size_t length = 0; length <= whole.size(); ++length)
    {
        // an allocation of exactly the prefix, so that a read past it is caught
        std::vector<char> prefix(whole.begin(), whole.begin() + length);
        // The empty prefix is passed as a null pointer, so decoding must fail on the size alone
        // without touching the data.
        const char *data = prefix.empty() ? nullptr : prefix.data();
        if (length < bodyEnd)
        {
            try
            {
                Restored restored(data, length);
                ADD_FAILURE() << "prefix of " << length << " bytes decoded";
            }
            catch (const AMQP::ProtocolException &error)
            {
                EXPECT_STREQ(error.what(), "frame out of range");
            }
            continue;
        }
        Restored restored(data, length);
        EXPECT_EQ(properties(restored.envelope()), expected) << length;
        EXPECT_EQ(std::string(restored.envelope().body(), restored.envelope().bodySize()), full.body) << length;
        // Only the full length yields the key. A cut anywhere in the trailer, even one byte short,
        // gives an empty key and never a partial one.
        EXPECT_EQ(restored.routingKey(), length == whole.size() ? "route.key" : "") << length;
    }
}

TEST(StoredRecord, MoveLeavesTheSourceEmpty)
{
    auto message = StoreTest::message("abc", "k");
    LMDB::Storable source(5, 1000, *message, 7);
    // Remembered before the move, to show that the same block changes hands and is not copied.
    const char *data = source.data();

    LMDB::Storable moved(std::move(source));
    // Reading the source after the move is intended: the move constructor defines its state as
    // null and size 0, which its destructor relies on.
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(moved.data(), data);
    EXPECT_EQ(moved.size(), 22u);
    EXPECT_EQ(moved.created(), 5);
    EXPECT_EQ(moved.due(), 1000);
    EXPECT_EQ(moved.deliveryTag(), 7u);
}

TEST(StoredRecord, CompareByDueTime)
{
    auto message = StoreTest::message("x");
    // Two records share a due time but differ in tag, so the result 0 shows that the tag plays no
    // part.
    LMDB::Storable early(0, 1000, *message, 1), late(0, 1005, *message, 2), same(0, 1000, *message, 3);
    // The extreme values guard against comparing by subtraction: INT64_MIN - INT64_MAX overflows
    // and could give the wrong sign.
    LMDB::Storable low(0, INT64_MIN, *message, 4), high(0, INT64_MAX, *message, 5);
    EXPECT_LT(LMDB::Storable::compare(early, late), 0);
    EXPECT_GT(LMDB::Storable::compare(late, early), 0);
    EXPECT_EQ(LMDB::Storable::compare(early, same), 0);
    EXPECT_LT(LMDB::Storable::compare(low, high), 0);
    EXPECT_GT(LMDB::Storable::compare(high, low), 0);
}
