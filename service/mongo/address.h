#pragma once
#include <string>

/**
 * A MongoDB storage value, scheme "://" hosts '/' database '/' collection,
 * split into the driver's URI, the database and the collection. Any thread.
 */
namespace Mongo
{

class Address
{
public:
    /// Splits text; throws a runtime error "invalid mongodb address: ..." when a part is missing.
    /// The scheme is not checked: the driver judges the URI.
    explicit Address(const std::string &text);
    virtual ~Address() = default;

    /// scheme, hosts, database and options: what the driver gets as its URI; it may hold a password
    const std::string &uri() const { return _uri; }

    /// the text between the first '/' and the second, without the URI's options that follow a '?'
    const std::string &database() const { return _database; }

    /// everything after the database's '/', possibly empty or with further '/'
    const std::string &collection() const { return _collection; }

private:
    std::string _uri;
    std::string _database;
    std::string _collection;
};

} // namespace Mongo
