// The thin layer over the driver against the stand-in server: clients,
// documents of every kind written and read back, cursors that fail, and the
// driver's own log lines.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <functional>
#include <regex>
#include <string>
#include "service/mongo/bson.h"
#include "service/mongo/client.h"
#include "service/mongo/collection.h"
#include "service/mongo/cursor.h"
#include "service/mongo/document.h"
#include "service/mongo/tests/mockserver.h"
#include "service/mongo/tests/probe.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using namespace Kestrow::Mongo;

namespace
{

std::string failure(const std::function<void()> &work)
{
    try
    {
        work();
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "no error";
}

std::string text(Document::Bytes bytes)
{
    return bytes.data ? std::string(bytes.data, bytes.size) : "(none)";
}

} // namespace

TEST(MongoLayer, ClientsOfRefusedAndAcceptedUris)
{
    struct Case
    {
        const char *uri;
        bool accepted;
    } cases[] = {
        {"mongodb://127.0.0.1:1/db", true},
        {"mongodb://user:secret@db1,db2:27018/queue?replicaSet=rs", true},
        {"ftp://host/db", false},
        {"mongodb://", false},
        {"mongodb://user:se:cret@host/db", false},
        {"mongodb://host:99999/db", false},
        {"", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.uri);
        CaptureStderr();
        std::string error = failure([&] {
            Client client(c.uri);
            Client copy(client);
            EXPECT_NE(copy.handle(), client.handle());
            EXPECT_STREQ(mongoc_uri_get_string(copy.url()), mongoc_uri_get_string(client.url()));
        });
        // the driver's reason may quote the password: it is neither logged nor shown
        EXPECT_EQ(GetCapturedStderr().find("cret"), std::string::npos);
        EXPECT_EQ(error, c.accepted ? "no error" : "failed to setup mongodb connection");
    }
    EXPECT_EQ(failure([] { Client client(static_cast<const mongoc_uri_t *>(nullptr)); }),
              "failed to setup mongodb connection");
}

TEST(MongoLayer, DriverMessagesBecomeLogLines)
{
    Client client("mongodb://127.0.0.1:1/db");
    CaptureStderr();
    EXPECT_FALSE(mongoc_client_set_error_api(client.handle(), 99));
    std::string log = GetCapturedStderr();
    EXPECT_TRUE(
        std::regex_match(log, std::regex(R"(\[[0-9 :-]+\] MongoDB client ERROR: Unsupported Error API Version: 99\n)")))
        << log;
}

TEST(MongoLayer, DriverOutlivesItsClients)
{
    // the driver cannot be set up again after a clean-up: the last client's end must not clean it up
    MongoTest::MockServer server;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        MongoTest::Probe probe(server.address());
        Bson document;
        document.appendInt32("round", round);
        EXPECT_TRUE(probe.collection().add(document)) << probe.collection().error();
    }
}

TEST(MongoLayer, FieldsOfEveryKindReadBack)
{
    MongoTest::MockServer server;
    MongoTest::Probe probe(server.address());
    Collection &collection = probe.collection();

    Bson inner, array, document;
    inner.appendInt32("x", 1);
    array.appendUtf8("0", "a", 1);
    array.appendUtf8("1", "b", 1);
    ASSERT_TRUE(document.appendBool("bool", true));
    ASSERT_TRUE(document.appendInt32("int32", -7));
    ASSERT_TRUE(document.appendInt64("int64", 5000000000));
    ASSERT_TRUE(document.appendDouble("double", 2.75));
    ASSERT_TRUE(document.appendDatetime("date", 1700000000123));
    ASSERT_TRUE(document.appendUtf8("utf8", "a\0b", 3));
    ASSERT_TRUE(document.appendBinary("binary", "\0\xff\x01", 3));
    ASSERT_TRUE(document.appendBinary("empty", "", 0));
    ASSERT_TRUE(document.appendArray("array", array));
    ASSERT_TRUE(document.appendDocument("document", inner));
    ASSERT_TRUE(document.appendRegex("regex", "^a", "i"));
    EXPECT_FALSE(document.appendUtf8("invalid", "\xff\xfe", 2));
    ASSERT_TRUE(collection.add(document));

    Bson all;
    Cursor cursor(collection, all);
    ASSERT_NE(cursor.current(), nullptr);
    Document read(cursor);

    EXPECT_EQ(text(read.getBinary("binary")), std::string("\0\xff\x01", 3));
    EXPECT_EQ(text(read.getBinary("empty")), "");
    EXPECT_EQ(text(read.getUtf8("utf8")), std::string("a\0b", 3));
    EXPECT_EQ(read.getDatetime("date"), 1700000000123);

    // numbers of any kind read as 64-bit integers; missing fields and other kinds give nothing
    struct Case
    {
        const char *key;
        int64_t number;
        bool binary, utf8;
    } cases[] = {
        {"int32", -7, false, false},  {"int64", 5000000000, false, false},
        {"double", 2, false, false},  {"binary", 0, true, false},
        {"utf8", 0, false, true},     {"missing", 0, false, false},
        {"invalid", 0, false, false}, {"date", 0, false, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(read.getInt64(c.key), c.number);
        EXPECT_EQ(read.getBinary(c.key).data != nullptr, c.binary);
        EXPECT_EQ(read.getUtf8(c.key).data != nullptr, c.utf8);
        if (!c.binary)
        {
            EXPECT_EQ(read.getBinary(c.key).size, 0u);
        }
    }
    EXPECT_EQ(read.getDatetime("int64"), 0);

    // the server's document carries the "_id" the driver gave it, which goes into other documents unchanged
    std::string id = read.field("_id");
    ASSERT_TRUE(Bson::isField(id));
    EXPECT_TRUE(std::regex_match(Document::json(id), std::regex(R"(\{ "_id" : \{ "\$oid" : "[0-9a-f]{24}" \} \})")))
        << Document::json(id);
    EXPECT_EQ(read.field("missing"), "");
    EXPECT_EQ(Document::json("no document"), "");
    EXPECT_EQ(Document::json(read.field("document")), R"({ "document" : { "x" : 1 } })");
    EXPECT_EQ(Document::json(read.field("array")), R"({ "array" : [ "a", "b" ] })");

    Bson selector, change, set;
    ASSERT_TRUE(selector.appendField("_id", id));
    set.appendInt32("int32", 8);
    change.appendDocument("$set", set);
    ASSERT_TRUE(collection.update(selector, change));

    Cursor again(collection, selector);
    ASSERT_NE(again.current(), nullptr);
    EXPECT_EQ(Document(again).getInt64("int32"), 8);
    again.next();
    EXPECT_EQ(again.current(), nullptr);
    EXPECT_EQ(failure([&] { Document none(again); }), "Iterator is not valid");
}

TEST(MongoLayer, RemoveIndexAndErrors)
{
    MongoTest::MockServer server;
    MongoTest::Probe probe(server.address());
    Collection &collection = probe.collection();
    EXPECT_STREQ(collection.error(), "");

    for (int i = 0; i < 5; ++i)
    {
        Bson document;
        document.appendInt64("n", i);
        ASSERT_TRUE(collection.add(document));
    }

    Bson below, selector;
    below.appendInt64("$lt", 3);
    selector.appendDocument("n", below);
    uint64_t removed = 99;
    ASSERT_TRUE(collection.remove(selector, &removed));
    EXPECT_EQ(removed, 3u);

    Bson key, specification, change, set;
    set.appendInt32("m", 1);
    change.appendDocument("$set", set);
    key.appendInt32("n", 1);
    specification.appendDocument("key", key);
    specification.appendUtf8("name", "n_1", 3);
    ASSERT_TRUE(collection.index(specification));
    EXPECT_EQ(probe.indexes(), (std::vector<std::string>{"_id_", "n_1"}));

    // each failure keeps the driver's text
    struct Case
    {
        const char *command;
        std::function<bool()> operation;
    } cases[] = {
        {"insert", [&] { return collection.add(key); }},
        {"delete", [&] { return collection.remove(selector, &removed); }},
        {"update", [&] { return collection.update(selector, change); }},
        {"createIndexes", [&] { return collection.index(specification); }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.command);
        probe.fail(std::string("[\"") + c.command + "\"]");
        EXPECT_FALSE(c.operation());
        EXPECT_STREQ(collection.error(), "Failing command via 'failCommand' failpoint");
    }
    Bson empty;
    EXPECT_FALSE(collection.index(empty));
}

TEST(MongoLayer, CursorsThrowTheDriversText)
{
    MongoTest::MockServer server;
    MongoTest::Probe probe(server.address());
    Collection &collection = probe.collection();
    Bson all;

    // an empty collection ends at once
    EXPECT_EQ(Cursor(collection, all).current(), nullptr);

    for (int i = 0; i < 103; ++i)
    {
        Bson document;
        document.appendInt64("n", i);
        ASSERT_TRUE(collection.add(document));
    }

    probe.fail("[\"find\"]");
    EXPECT_EQ(failure([&] { Cursor cursor(collection, all); }), "Failing command via 'failCommand' failpoint");

    // the first batch holds 101 documents; the failure of the next one is not the end of the documents
    Cursor cursor(collection, all);
    probe.fail("[\"getMore\"]");
    int seen = 0;
    std::string error = failure([&] {
        for (; cursor.current(); cursor.next()) ++seen;
    });
    EXPECT_EQ(seen, 101);
    EXPECT_EQ(error, "Failing command via 'failCommand' failpoint");

    // so does a find that the server refuses
    Bson options;
    options.appendUtf8("limit", "x", 1);
    EXPECT_NE(failure([&] { Cursor refused(collection, all, options); }), "no error");
}
