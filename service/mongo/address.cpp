/*
 * Splits a storage value at its first two slashes after the scheme, in one pass from left to
 * right, and throws at the first separator it misses.
 */
#include "service/mongo/address.h"
#include <stdexcept>

namespace Mongo
{

Address::Address(const std::string &text)
{
    size_t separator = text.find("://");
    if (separator == std::string::npos) throw std::runtime_error("invalid mongodb address: :// separator missing");

    size_t database = text.find('/', separator + 3);
    if (database == std::string::npos) throw std::runtime_error("invalid mongodb address: no database specified");

    size_t collection = text.find('/', database + 1);
    if (collection == std::string::npos) throw std::runtime_error("invalid mongodb address: no collection specified");

    _uri = text.substr(0, collection);
    _database = text.substr(database + 1, collection - database - 1);
    _collection = text.substr(collection + 1);

    // the URI's options ("queue?replicaSet=rs") are the driver's, not part of the database's name
    _database = _database.substr(0, _database.find('?'));
}

} // namespace Mongo
