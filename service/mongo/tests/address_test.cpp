// The parts of a MongoDB storage value, the document of a stored record, and
// fields carried from one document to another: no server needed.
#include <gtest/gtest.h>
#include <bson/bson.h>
#include <stdexcept>
#include <string>
#include "service/mongo/address.h"
#include "service/mongo/bson.h"
#include "service/mongo/storable.h"
#include "service/record/tests/helpers.h"

namespace
{

std::string failure(const std::string &text)
{
    try
    {
        Mongo::Address address(text);
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "";
}

} // namespace

TEST(MongoAddress, Parts)
{
    struct Case
    {
        const char *text, *uri, *database, *collection;
    } cases[] = {
        {"mongodb://db1,db2/queue/records", "mongodb://db1,db2/queue", "queue", "records"},
        {"mongodb://u:p@host:27017/db/c", "mongodb://u:p@host:27017/db", "db", "c"},
        {"mongodb://host/queue/", "mongodb://host/queue", "queue", ""},
        {"mongodb://host/queue/a/b", "mongodb://host/queue", "queue", "a/b"},
        {"mongodb:///db/c", "mongodb:///db", "db", "c"},
        {"mongodb://h1,h2/queue?replicaSet=rs&authSource=admin/records",
         "mongodb://h1,h2/queue?replicaSet=rs&authSource=admin", "queue", "records"},
        {"mongodb://h/?replicaSet=rs/records", "mongodb://h/?replicaSet=rs", "", "records"},
        // the scheme is the driver's to judge
        {"other://host/db/c", "other://host/db", "db", "c"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.text);
        Mongo::Address address(c.text);
        EXPECT_EQ(address.uri(), c.uri);
        EXPECT_EQ(address.database(), c.database);
        EXPECT_EQ(address.collection(), c.collection);
    }
}

TEST(MongoAddress, Refused)
{
    struct Case
    {
        const char *text, *message;
    } cases[] = {
        {"mongodb://host/queue", "invalid mongodb address: no collection specified"},
        {"mongodb://host", "invalid mongodb address: no database specified"},
        {"mongodb://", "invalid mongodb address: no database specified"},
        {"/var/lib/store", "invalid mongodb address: :// separator missing"},
        {"", "invalid mongodb address: :// separator missing"},
        {"mongodb:/host/db/c", "invalid mongodb address: :// separator missing"},
    };
    for (const Case &c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(MongoStorable, DocumentOfARecord)
{
    StoreTest::Records records;
    records.add(5000000000, std::string("a\0b", 3), "k");
    const LMDB::Storable &record = records.buffer.records().front();

    Mongo::Storable storable(record, 1700000000);
    const bson_t *document = storable.document().handle();

    // the fields in this order and of these types, with no "_id" of its own
    bson_iter_t iterator;
    ASSERT_TRUE(bson_iter_init(&iterator, document));
    ASSERT_TRUE(bson_iter_next(&iterator));
    EXPECT_STREQ(bson_iter_key(&iterator), "amqpexpire");
    ASSERT_EQ(bson_iter_type(&iterator), BSON_TYPE_INT64);
    EXPECT_EQ(bson_iter_int64(&iterator), 5000000000);

    ASSERT_TRUE(bson_iter_next(&iterator));
    EXPECT_STREQ(bson_iter_key(&iterator), "value");
    ASSERT_EQ(bson_iter_type(&iterator), BSON_TYPE_BINARY);
    bson_subtype_t subtype;
    uint32_t size;
    const uint8_t *data;
    bson_iter_binary(&iterator, &subtype, &size, &data);
    EXPECT_EQ(subtype, BSON_SUBTYPE_BINARY);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), std::string(record.data(), record.size()));

    ASSERT_TRUE(bson_iter_next(&iterator));
    EXPECT_STREQ(bson_iter_key(&iterator), "modified");
    ASSERT_EQ(bson_iter_type(&iterator), BSON_TYPE_DATE_TIME);
    EXPECT_EQ(bson_iter_date_time(&iterator), 1700000000000);

    EXPECT_FALSE(bson_iter_next(&iterator));
}

TEST(MongoBson, FieldsOfOneElementOnly)
{
    // a one-field document, as a loaded "_id" is kept
    bson_t single = BSON_INITIALIZER;
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65a1b2c3d4e5f60718293a4b");
    BSON_APPEND_OID(&single, "_id", &oid);
    std::string field(reinterpret_cast<const char *>(bson_get_data(&single)), single.len);
    bson_destroy(&single);

    std::string two = field;
    Kestrow::Mongo::Bson pair;
    pair.appendInt32("a", 1);
    pair.appendInt32("b", 2);
    two.assign(reinterpret_cast<const char *>(bson_get_data(pair.handle())), pair.handle()->len);

    struct Case
    {
        const char *name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"one field", field, true},
        {"two fields", two, false},
        {"empty", "", false},
        {"cut", field.substr(0, field.size() - 1), false},
        {"empty document", std::string("\x05\0\0\0\0", 5), false},
        {"text", "no key", false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kestrow::Mongo::Bson::isField(c.bytes), c.valid);
        Kestrow::Mongo::Bson array;
        EXPECT_EQ(array.appendField("0", c.bytes), c.valid);
        EXPECT_EQ(array.count(), c.valid ? 1u : 0u);
    }

    // the value keeps its type under the new key
    Kestrow::Mongo::Bson array;
    ASSERT_TRUE(array.appendField("0", field));
    bson_iter_t iterator;
    ASSERT_TRUE(bson_iter_init_find(&iterator, array.handle(), "0"));
    ASSERT_EQ(bson_iter_type(&iterator), BSON_TYPE_OID);
    EXPECT_EQ(bson_oid_equal(bson_iter_oid(&iterator), &oid), true);
}
