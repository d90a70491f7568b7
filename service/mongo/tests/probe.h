#pragma once
// A test's own look into a collection of the stand-in server, through a client
// of its own: what is stored, and the server's "failCommand" fail point.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <algorithm>
#include <string>
#include <vector>
#include "service/mongo/address.h"
#include "service/mongo/client.h"
#include "service/mongo/collection.h"
#include "service/mongo/cursor.h"
#include "service/mongo/document.h"
#include "service/record/restored.h"

namespace MongoTest
{

class Probe
{
public:
    explicit Probe(const std::string &value)
        : _address(value), _client(_address.uri()), _collection(_client, _address.database(), _address.collection())
    {}

    Kestrow::Mongo::Collection &collection() { return _collection; }

    /// The bodies of the stored records, in the order of the collection.
    std::vector<std::string> bodies()
    {
        std::vector<std::string> result;
        Kestrow::Mongo::Bson all;
        for (Kestrow::Mongo::Cursor cursor(_collection, all); cursor.current(); cursor.next())
        {
            Kestrow::Mongo::Document document(cursor);
            Kestrow::Mongo::Document::Bytes value = document.getBinary("value");
            try
            {
                Restored record(value.data, value.size);
                result.emplace_back(record.envelope().body(), record.envelope().bodySize());
            }
            catch (const std::exception &)
            {
                result.emplace_back("(unreadable)");
            }
        }
        return result;
    }

    /// The same, sorted.
    std::vector<std::string> sorted()
    {
        std::vector<std::string> result = bodies();
        std::sort(result.begin(), result.end());
        return result;
    }

    /// Names of the collection's indexes.
    std::vector<std::string> indexes()
    {
        std::vector<std::string> names;
        mongoc_cursor_t *cursor = mongoc_collection_find_indexes_with_opts(_collection.handle(), nullptr);
        const bson_t *index;
        while (mongoc_cursor_next(cursor, &index))
        {
            bson_iter_t name;
            if (bson_iter_init_find(&name, index, "name")) names.emplace_back(bson_iter_utf8(&name, nullptr));
        }
        bson_error_t error;
        EXPECT_FALSE(mongoc_cursor_error(cursor, &error)) << error.message;
        mongoc_cursor_destroy(cursor);
        return names;
    }

    /// Sets the server's fail point: mode is "off", "alwaysOn", {"times": n} or {"skip": n} as JSON;
    /// commands a JSON array of command names; code the error code of the failure.
    void fail(const std::string &commands, const std::string &mode = "{\"times\": 1}", int code = 2)
    {
        std::string json = "{\"configureFailPoint\": \"failCommand\", \"mode\": " + mode +
                           ", \"data\": {\"failCommands\": " + commands + ", \"errorCode\": " + std::to_string(code) +
                           "}}";
        bson_error_t error;
        bson_t *command = bson_new_from_json(reinterpret_cast<const uint8_t *>(json.data()), json.size(), &error);
        ASSERT_NE(command, nullptr) << error.message;
        bool done = mongoc_client_command_simple(_client.handle(), "admin", command, nullptr, nullptr, &error);
        bson_destroy(command);
        ASSERT_TRUE(done) << error.message;
    }

private:
    Mongo::Address _address;
    Kestrow::Mongo::Client _client;
    Kestrow::Mongo::Collection _collection;
};

} // namespace MongoTest
