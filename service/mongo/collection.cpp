/*
 * Runs inserts, removals, updates and index creation on one driver collection. Each operation
 * returns the driver's verdict and hands it the shared _error to fill, so a caller reads error()
 * right after a failure, before the next operation can overwrite it.
 */
#include "service/mongo/collection.h"
#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Mongo
{

namespace
{

// the reply of a removal, released at the end of the call
class Reply
{
public:
    Reply() { bson_init(&_reply); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply() { bson_destroy(&_reply); }

    bson_t *handle() { return &_reply; }

    // a number in the reply, 0 when missing
    int64_t number(const char *key) const
    {
        bson_iter_t iterator;
        // Strings, booleans and other types that are not numbers count as missing too.
        if (!bson_iter_init_find(&iterator, &_reply, key) || !BSON_ITER_HOLDS_NUMBER(&iterator)) return 0;
        return bson_iter_as_int64(&iterator);
    }

private:
    bson_t _reply;
};

} // namespace

Collection::Collection(const Client &client, const std::string &database, const std::string &name)
    : _collection(mongoc_client_get_collection(client.handle(), database.c_str(), name.c_str()))
{
    // Gives error() an empty, terminated text until something fails.
    memset(&_error, 0, sizeof(_error));
    if (!_collection) throw std::runtime_error("failed to construct collection");
}

Collection::~Collection()
{
    mongoc_collection_destroy(_collection);
}

bool Collection::add(const Bson &document)
{
    return mongoc_collection_insert_one(_collection, document.handle(), nullptr, nullptr, &_error);
}

bool Collection::remove(const Bson &selector, uint64_t *removed)
{
    Reply reply;
    bool done = mongoc_collection_delete_many(_collection, selector.handle(), nullptr, reply.handle(), &_error);
    // After a failure the caller's number stays as it was. Three documents deleted give
    // "deletedCount" 3 in the reply.
    if (done && removed) *removed = static_cast<uint64_t>(reply.number("deletedCount"));
    return done;
}

bool Collection::update(const Bson &selector, const Bson &update)
{
    // Matching no document is still a success for the driver, so true does not prove that anything
    // changed.
    return mongoc_collection_update_one(_collection, selector.handle(), update.handle(), nullptr, nullptr, &_error);
}

bool Collection::index(const Bson &specification)
{
    const char *name = mongoc_collection_get_name(_collection);
    Bson indexes, command;
    // Builds {createIndexes: name, indexes: [specification]}. The server takes the first key as
    // the command's name, so "createIndexes" must be appended before "indexes"; the key "0" makes
    // the specification the array's first entry.
    if (!indexes.appendDocument("0", specification) || !command.appendUtf8("createIndexes", name, strlen(name)) ||
        !command.appendArray("indexes", indexes))
    {
        // The driver has not been called yet, so the error text is set by hand for error().
        bson_set_error(&_error, MONGOC_ERROR_BSON, MONGOC_ERROR_BSON_INVALID, "invalid index specification");
        return false;
    }
    return mongoc_collection_write_command_with_opts(_collection, command.handle(), nullptr, nullptr, &_error);
}

} // namespace Mongo
} // namespace Kestrow
