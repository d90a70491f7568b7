// The store front: choosing the engine from the storage value, copying it for
// another thread, and error messages that never show a password.
#include <gtest/gtest.h>
#include <ctime>
#include <filesystem>
#include "service/record/restored.h"
#include "service/lmdb/storage.h"
#include "service/mongo/storage.h"
#include "service/record/tests/helpers.h"
#include "service/storage.h"

namespace
{

std::string failure(const std::string &value)
{
    try
    {
        Storage storage(value, 1 << 20);
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "no error";
}

std::string message(const std::string &shown)
{
    return "The storage value: '" + shown + "' is neither a valid mongo address nor an existing directory.";
}

} // namespace

TEST(StorageFront, RefusedValues)
{
    StoreTest::Directory directory;
    // addresses short of the MongoDB form (no collection), or of that form with a URI the driver refuses
    struct Case
    {
        std::string value, shown;
    } cases[] = {
        {"", ""},
        {directory.path() + "/missing", directory.path() + "/missing"},
        {"mongodb://user:secret@localhost:27017/db", "mongodb://***@localhost:27017/db"},
        {"mongodb://user:se@cr/et@localhost", "mongodb://***@localhost"},
        {"mongodb://localhost/db", "mongodb://localhost/db"},
        {"ftp://user:secret@host/db/records", "ftp://***@host/db/records"},
        {"mongodb://user:se:cret@host/db/records", "mongodb://***@host/db/records"},
    };
    for (const Case &c : cases) EXPECT_EQ(failure(c.value), message(c.shown)) << c.value;
}

TEST(StorageFront, Redacted)
{
    struct Case
    {
        const char *value, *shown;
    } cases[] = {
        {"mongodb://u:p@h/d/c", "mongodb://***@h/d/c"},
        {"mongodb+srv://user@h/d/c", "mongodb+srv://***@h/d/c"},
        {"mongodb://h/d/c", "mongodb://h/d/c"},
        {"/var/lib/holdvane@2", "/var/lib/holdvane@2"},
        {"@://x", "@://x"},
    };
    for (const Case &c : cases) EXPECT_EQ(Storage::redacted(c.value), c.shown) << c.value;
}

TEST(StorageFront, MongoAddressSelectsMongoWithoutAServer)
{
    // nothing listens on port 1: no connection is made before the first store or load
    Storage storage("mongodb://user:secret@127.0.0.1:1/holdvane/records", 1 << 20);
    auto *engine = dynamic_cast<Mongo::Storage *>(storage.engine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->address().database(), "holdvane");
    EXPECT_EQ(engine->address().collection(), "records");

    // the reviver's copy has a client of its own
    Storage copy(storage);
    auto *second = dynamic_cast<Mongo::Storage *>(copy.engine());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, engine);
    EXPECT_EQ(second->address().uri(), engine->address().uri());
}

TEST(StorageFront, DirectoryGetsLmdbAndCopiesShareIt)
{
    StoreTest::Directory directory;
    Storage storage(directory.path(), 10 << 20);
    ASSERT_NE(dynamic_cast<LMDB::Storage *>(storage.engine()), nullptr);
    EXPECT_TRUE(std::filesystem::exists(directory.path() + "/data.mdb"));

    Storage copy(storage);
    ASSERT_NE(copy.engine(), storage.engine());
    ASSERT_NE(dynamic_cast<LMDB::Storage *>(copy.engine()), nullptr);

    StoreTest::Records records;
    records.add(time(nullptr) - 1, "shared");
    ASSERT_EQ(storage->add(records.buffer), 1u);

    std::string body;
    EXPECT_EQ(
        copy->load(
            10, [&](const Restored &record) { body.assign(record.envelope().body(), record.envelope().bodySize()); }),
        1u);
    EXPECT_EQ(body, "shared");
}
