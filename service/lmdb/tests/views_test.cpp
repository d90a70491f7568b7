// The JSON views of stored records: properties, bodies (gzip, damaged, empty,
// binary, oversized) and the entry with its key and time to live.
#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <stdexcept>
#include "amqp/table.h"
#include "base/zlib/binding.h"
#include "service/lmdb/entry.h"
#include "service/record/exposed.h"
#include "service/record/original.h"
#include "service/record/restored.h"
#include "service/record/storable.h"
#include "service/lmdb/storage.h"
#include "service/record/tests/helpers.h"

namespace
{

// a gzip stream of count copies of text, made with the same zlib the service opens
std::string gzip(const std::string &text, size_t count = 1)
{
    z_stream stream;
    // zlib reads the allocator fields during initialisation; zero there selects its default
    // allocators.
    memset(&stream, 0, sizeof stream);
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip header
    // and trailer instead of its own format.
    if (Kestrow::Zlib::macroDeflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate does not start");
    std::string result;
    int rc = Z_OK;
    for (size_t i = 0; i < count; ++i)
    {
        // Only the last copy finishes the stream: with a count of 3, copies 0 and 1 pass
        // Z_NO_FLUSH and copy 2 passes Z_FINISH. A count of zero skips the loop, leaves rc at Z_OK
        // and ends in the exception below.
        int flush = i + 1 == count ? Z_FINISH : Z_NO_FLUSH;
        // Each round reads the same text again, so a very long input needs only one copy in
        // memory.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
        stream.avail_in = text.size();
        // A completely filled block may mean that more output is pending, so deflate runs again
        // until it leaves room in the block and has used all input.
        do {
            char block[65536];
            stream.next_out = reinterpret_cast<Bytef *>(block);
            stream.avail_out = sizeof block;
            rc = Kestrow::Zlib::deflate(&stream, flush);
            result.append(block, sizeof block - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in > 0);
    }
    // The stream is released before the result is judged, so the failure path frees it too.
    Kestrow::Zlib::deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return result;
}

// the JSON text of the view of a record made from message
std::string view(const AMQP::Message &message)
{
    LMDB::Storable record(0, 0, message, 0);
    Restored restored(record.data(), record.size());
    Exposed exposed(restored);
    return exposed.value().text();
}

// Returns the value itself for tests that look at single members. They read it after the record it
// was made from has been destroyed.
Kestrow::JSON::Value exposed(const AMQP::Message &message)
{
    LMDB::Storable record(0, 0, message, 0);
    Restored restored(record.data(), record.size());
    return Exposed(restored).value();
}

} // namespace

TEST(Views, Properties)
{
    struct Case
    {
        const char *name;
        void (*setup)(AMQP::Message &);
        std::string header;
    } cases[] = {
        {"none", [](AMQP::Message &) {}, "{ }"},
        {"timestamp only", [](AMQP::Message &m) { m.setTimestamp(1700000000); }, "{ \"timestamp\": 1700000000 }"},
        {"headers after cluster-id",
         [](AMQP::Message &m) {
             // The headers are set first but expected last: the view has its own order of
             // properties, whatever the order of the setters. Their content is not shown, only the
             // fixed notice.
             AMQP::Table table;
             table["a"] = "b";
             m.setHeaders(table);
             m.setClusterID("c1");
             m.setDeliveryMode(2);
             m.setContentType("text/plain");
         },
         "{ \"content-type\": \"text\\/plain\", \"delivery-mode\": 2, \"cluster-id\": \"c1\", \"header\": \"(there are "
         "extra headers, but holdvane has not yet implemented a parser for them)\" }"},
        {"every text property",
         [](AMQP::Message &m) {
             m.setContentEncoding("identity");
             m.setPriority(5);
             m.setCorrelationID("co");
             m.setReplyTo("rt");
             m.setExpiration("10");
             m.setMessageID("mi");
             m.setTypeName("ty");
             m.setUserID("us");
             m.setAppID("ap");
         },
         "{ \"content-encoding\": \"identity\", \"priority\": 5, \"correlation-id\": \"co\", \"reply-to\": \"rt\", "
         "\"expiration\": \"10\", \"message-id\": \"mi\", \"type-name\": \"ty\", \"user-id\": \"us\", \"app-id\": "
         "\"ap\" }"},
    };
    for (const Case &c : cases)
    {
        auto message = StoreTest::message("body", "rk");
        c.setup(*message);
        // The whole text is compared, so the order of members, the spacing and the escaped slash
        // in text\/plain are all part of what is checked.
        EXPECT_EQ(view(*message),
                  "{ \"routingkey\": \"rk\", \"header\": " + c.header + ", \"body\": \"body\", \"compressed\": false }")
            << c.name;
    }
}

TEST(Views, Bodies)
{
    std::string hello = gzip("hello");
    // Keeps the ten-byte gzip header and overwrites the eight bytes after it, where the deflated
    // data starts. The length stays the same, so only the content is wrong.
    std::string damaged = hello.substr(0, 10) + std::string(8, '\x55') + hello.substr(18);
    // A null encoding leaves the property unset. The compressed flag follows the encoding named,
    // not the success of inflating: "plain" marked as gzip shows an empty body, yet compressed is
    // true. Bodies with zero bytes are built with an explicit length, since a plain literal would
    // end at the first one.
    struct Case
    {
        const char *name;
        std::string body;
        const char *encoding;
        std::string shown;
        bool compressed;
    } cases[] = {
        {"gzip", hello, "gzip", "hello", true},
        {"upper case is not gzip", hello, "GZIP", hello, false},
        {"not gzip at all", "plain", "gzip", "", true},
        {"empty", "", nullptr, "", false},
        {"zero bytes", std::string("a\0b\0", 4), nullptr, std::string("a\0b\0", 4), false},
        {"binary", std::string("\xff\x01\x80", 3), "identity", std::string("\xff\x01\x80", 3), false},
    };
    for (const Case &c : cases)
    {
        auto message = StoreTest::message(c.body);
        if (c.encoding) message->setContentEncoding(c.encoding);
        Kestrow::JSON::Value value = exposed(*message);
        Kestrow::JSON::Value body = value.get("body");
        ASSERT_EQ(body.type(), fjson_type_string) << c.name;
        // Compared by size, because a C string comparison would stop at the first zero byte.
        EXPECT_EQ(std::string(body.text(), body.size()), c.shown) << c.name;
        EXPECT_EQ(value.get("compressed").type(), fjson_type_boolean);
        EXPECT_STREQ(value.get("compressed").text(), c.compressed ? "true" : "false") << c.name;
        EXPECT_TRUE(value.get("truncated").null()) << c.name;
    }

    // a damaged or cut stream shows what could be inflated, and nothing is raised
    for (const std::string &body : {damaged, hello.substr(0, hello.size() - 12), hello.substr(0, hello.size() - 1)})
    {
        auto message = StoreTest::message(body);
        message->setContentEncoding("gzip");
        Kestrow::JSON::Value value = exposed(*message);
        EXPECT_STREQ(value.get("compressed").text(), "true");
        // Passes when the shown text is a beginning of "hello", the empty text included: "hel" is
        // found at 0, while "help" is not found at all.
        EXPECT_EQ(std::string("hello").rfind(value.get("body").text(), 0), 0u) << value.get("body").text();
    }

    // zero bytes reach the JSON text escaped, not cut
    auto zeros = StoreTest::message(std::string("a\0b", 3));
    EXPECT_NE(view(*zeros).find("\"body\": \"a\\u0000b\""), std::string::npos) << view(*zeros);
}

TEST(Views, InflatedBodyIsCutAtTheLimit)
{
    const size_t limit = Kestrow::Rabbit::Compressed::Original::limit;
    // Pins the limit to whole mebibytes, which the division further down relies on to make streams
    // of the exact size.
    ASSERT_EQ(limit, 10u * 1024 * 1024);

    // The limit itself is still shown whole, one byte more is the smallest cut, and 32 times the
    // limit is 320 MiB out of a small stream.
    struct Case
    {
        size_t size;
        bool truncated;
    } cases[] = {{limit, false}, {limit + 1, true}, {32 * limit, true}};
    // The sizes without a remainder are made by repeating this block, 10 and 320 times; only limit
    // + 1 leaves a remainder of 1 and is built as one string.
    const std::string mebibyte(1024 * 1024, 'z');
    for (const Case &c : cases)
    {
        // whole mebibytes, and one byte more
        std::string compressed =
            c.size % mebibyte.size() ? gzip(std::string(c.size, 'z')) : gzip(mebibyte, c.size / mebibyte.size());
        auto message = StoreTest::message(compressed);
        message->setContentEncoding("gzip");
        Kestrow::JSON::Value value = exposed(*message);
        Kestrow::JSON::Value body = value.get("body");
        // Holds for all three sizes: a cut body has exactly the limit's length, neither less nor a
        // block more.
        EXPECT_EQ(body.size(), limit) << c.size;
        EXPECT_EQ(std::string(body.text(), body.size()), std::string(limit, 'z'));
        EXPECT_STREQ(value.get("compressed").text(), "true");
        if (c.truncated)
            EXPECT_STREQ(value.get("truncated").text(), "true") << c.size;
        else
            EXPECT_TRUE(value.get("truncated").null()) << c.size;
    }
}

TEST(Views, EntryKeySizeAndTimeToLive)
{
    StoreTest::Directory directory;
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    // Added with the later one first, so finding "early" at MDB_FIRST shows that the entry follows
    // key order, not the order of adding.
    records.add(1005, "late", "k2").add(940, "early", "k1");
    ASSERT_EQ(engine.add(records.buffer), 2u);
    LMDB::Storage::Shared &shared = engine.shared();

    // The last argument is the current time the time to live is counted from: 940 - 1000 gives -60
    // for a record already due, and 1005 - 1000 gives 5 for the other.
    LMDB::Entry first(shared.environment, shared.database, MDB_FIRST, 1000);
    EXPECT_STREQ(first.value().get("key").text(), "940");
    EXPECT_STREQ(first.value().get("ttl").text(), "-60");
    EXPECT_STREQ(first.value().get("size").text(), std::to_string(2 + 8 + 5 + 8 + 2).c_str());
    EXPECT_STREQ(first.value().get("message").get("routingkey").text(), "k1");

    LMDB::Entry last(shared.environment, shared.database, MDB_LAST, 1000);
    EXPECT_STREQ(last.value().get("ttl").text(), "5");
    EXPECT_STREQ(last.value().get("message").get("body").text(), "late");

    StoreTest::Directory empty;
    LMDB::Storage none(empty.path(), 1 << 20);
    // With no record to stand on, the constructor itself throws, so no entry without content comes
    // into being.
    EXPECT_THROW(LMDB::Entry(none.shared().environment, none.shared().database, MDB_FIRST, 0), std::runtime_error);
}

TEST(Views, TimeToLiveSaturatesAtTheEndsOfTheRange)
{
    StoreTest::Directory directory;
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    // These are the lowest and the highest due times possible, so they are the first and the last
    // record in key order.
    records.add(std::numeric_limits<int64_t>::min(), "past").add(std::numeric_limits<int64_t>::max(), "future");
    ASSERT_EQ(engine.add(records.buffer), 2u);
    LMDB::Storage::Shared &shared = engine.shared();

    // The lowest due time minus 1000 does not fit 64 bits, and signed overflow is undefined in
    // C++, so the result has to stay at the minimum instead of wrapping to a large positive
    // number.
    EXPECT_STREQ(LMDB::Entry(shared.environment, shared.database, MDB_FIRST, 1000).value().get("ttl").text(),
                 std::to_string(std::numeric_limits<int64_t>::min()).c_str());
    // The negative time pushes the other end: subtracting -1000 adds 1000 to the maximum, and the
    // result has to stay there.
    EXPECT_STREQ(LMDB::Entry(shared.environment, shared.database, MDB_LAST, -1000).value().get("ttl").text(),
                 std::to_string(std::numeric_limits<int64_t>::max()).c_str());
}
