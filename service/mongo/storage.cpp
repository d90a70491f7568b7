#include "service/mongo/storage.h"
#include "service/mongo/cursor.h"
#include "service/mongo/document.h"
#include "service/mongo/storable.h"
#include "service/record/buffer.h"
#include "service/record/clock.h"
#include "service/record/restored.h"
#include "service/log/log.h"
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace Mongo
{

namespace
{

// "_id"s per removal: far below the largest command a server takes, even with long identifiers
constexpr size_t removalBatch = 10000;

// an array of the "_id"s from first to last, keys "0", "1", ...
template <typename Iterator>
void identifiers(Kestrow::Mongo::Bson &array, Iterator first, Iterator last)
{
    size_t index = 0;
    for (; first != last; ++first)
        if (!array.appendField(std::to_string(index++).c_str(), *first))
            throw std::runtime_error("too many records in flight for one command");
}

// names a document in a log line by its "_id"
std::string shown(const std::string &field)
{
    std::string json = Kestrow::Mongo::Document::json(field);
    return json.empty() ? "a document without _id" : "the document " + json;
}

} // namespace

Storage::Storage(const std::string &value)
    : _address(value), _client(_address.uri()), _collection(_client, _address.database(), _address.collection())
{}

Storage::Storage(const Storage &that)
    : StorageEngine(), _address(that._address), _client(that._client),
      _collection(_client, _address.database(), _address.collection())
{}

void Storage::prepare()
{
    if (_indexed) return;

    // Without it every load would read the whole collection to find and sort the due records. It is made
    // once the server has answered, so that an unreachable server's own reason is what the operation logs.
    Kestrow::Mongo::Bson key, specification;
    key.appendInt32("amqpexpire", 1);
    specification.appendDocument("key", key);
    specification.appendUtf8("name", "amqpexpire_1", 12);
    _indexed = _collection.index(specification);
    if (!_indexed) Log::write(std::string("Failed to create the index on amqpexpire: ") + _collection.error());
}

uint64_t Storage::add(const Buffer &buffer)
{
    if (buffer.empty()) return 0;

    uint64_t count = 0;
    int64_t now = Clock::seconds();
    for (const LMDB::Storable &record : buffer.records())
    {
        try
        {
            Storable document(record, now);
            if (!_collection.add(document.document()))
            {
                // the records from this one on are not stored: the caller rejects them
                Log::write(std::string("Failed to store: ") + _collection.error());
                break;
            }
        }
        catch (const std::exception &error)
        {
            Log::write(std::string("Failed to store: ") + error.what());
            break;
        }
        ++count;
    }
    if (count > 0) prepare();
    return count;
}

uint64_t Storage::load(uint64_t max, const Loaded &callback)
{
    if (max == 0) return 0;

    uint64_t count = 0;
    try
    {
        using Kestrow::Mongo::Bson;

        // due now or earlier, and not out already
        Bson due, filter;
        due.appendInt64("$lt", Clock::seconds() + 1);
        filter.appendDocument("amqpexpire", due);
        if (!_outstanding.empty())
        {
            Bson ids, excluded;
            identifiers(ids, _outstanding.begin(), _outstanding.end());
            excluded.appendArray("$nin", ids);
            filter.appendDocument("_id", excluded);
        }

        Bson order, options;
        order.appendInt32("amqpexpire", 1);
        options.appendDocument("sort", order);
        options.appendInt64("limit", static_cast<int64_t>(std::min<uint64_t>(max, INT64_MAX)));

        for (Kestrow::Mongo::Cursor cursor(_collection, filter, options); cursor.current(); cursor.next())
        {
            Kestrow::Mongo::Document document(cursor);
            std::string id = document.field("_id");

            std::optional<Restored> record;
            try
            {
                // every stored document has one; without it the record could never be settled
                if (id.empty()) throw std::runtime_error("no _id");
                Kestrow::Mongo::Document::Bytes value = document.getBinary("value");
                if (!value.data) throw std::runtime_error("no binary value");
                record.emplace(value.data, value.size, id);
            }
            catch (const std::exception &error)
            {
                // it stays in the collection, but must not hold back the records after it
                Log::write(std::string("Storage error: ") + error.what() + " in " + shown(id) + ", skipped");
                if (!id.empty()) _outstanding.insert(id);
                continue;
            }

            // an error of the callback ends the pass; that record was not handed out
            callback(*record);
            _outstanding.insert(id);
            if (++count >= max) break;
        }
        prepare();
    }
    catch (const std::exception &error)
    {
        // documents handed out before stay out until they are settled
        Log::write(std::string("Storage error: ") + error.what());
    }
    return count;
}

uint64_t Storage::settle(const std::vector<std::string> &confirmed, const std::vector<std::string> &released)
{
    // confirmations first: a record that is also reported lost still reached the broker, and until its
    // removal succeeds it must stay out, so that no load hands it out again
    for (const std::string &id : confirmed)
    {
        if (!Kestrow::Mongo::Bson::isField(id)) continue;
        _confirmed.insert(id);
        _outstanding.insert(id);
    }
    for (const std::string &id : released)
        if (!_confirmed.count(id)) _outstanding.erase(id);

    uint64_t removed = 0;
    try
    {
        remove(removed);
    }
    catch (const std::exception &error)
    {
        Log::write(std::string("Storage error: ") + error.what());
    }
    return removed;
}

void Storage::remove(uint64_t &removed)
{
    while (!_confirmed.empty())
    {
        auto last = _confirmed.begin();
        std::advance(last, std::min(removalBatch, _confirmed.size()));

        Kestrow::Mongo::Bson ids, any, selector;
        identifiers(ids, _confirmed.begin(), last);
        any.appendArray("$in", ids);
        selector.appendDocument("_id", any);

        uint64_t deleted = 0;
        if (!_collection.remove(selector, &deleted))
        {
            // they stay confirmed and out: tried again by the next settle, never handed out again
            Log::write(std::string("Removing sent messages from mongo failed: ") + _collection.error());
            return;
        }

        for (auto done = _confirmed.begin(); done != last; ++done) _outstanding.erase(*done);
        _confirmed.erase(_confirmed.begin(), last);
        removed += deleted;
    }
}

Kestrow::JSON::Value Storage::stats()
{
    return Kestrow::JSON::Value(fjson_object_new_object());
}

} // namespace Mongo
