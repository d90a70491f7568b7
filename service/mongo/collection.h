#pragma once
#include <cstdint>
#include <mongoc/mongoc.h>
#include <string>
#include "service/mongo/bson.h"
#include "service/mongo/client.h"

/**
 * One collection of a client, with the driver's text of its last failed
 * operation. Used on its client's thread only; the client must outlive it.
 */
namespace Kestrow
{
namespace Mongo
{

class Collection
{
public:
    /// The collection name of database; throws "failed to construct collection" when the driver gives none.
    Collection(const Client &client, const std::string &database, const std::string &name);
    Collection(const Collection &) = delete;
    Collection &operator=(const Collection &) = delete;
    virtual ~Collection();

    /// Inserts document, with the client's write concern; false on failure (see error()).
    bool add(const Bson &document);

    /// Removes every document that matches selector; false on failure. removed, when given, gets their number.
    bool remove(const Bson &selector, uint64_t *removed = nullptr);

    /// Applies update to the first document that matches selector; false on failure.
    bool update(const Bson &selector, const Bson &update);

    /// Creates the index of specification ("key" and "name") unless it exists; false on failure.
    bool index(const Bson &specification);

    /// The driver's text of the last failure; empty before any.
    const char *error() const { return _error.message; }

    mongoc_collection_t *handle() const { return _collection; }

private:
    mongoc_collection_t *_collection;
    bson_error_t _error;
};

} // namespace Mongo
} // namespace Kestrow
