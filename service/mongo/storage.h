#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include "service/record/storageengine.h"
#include "service/mongo/address.h"
#include "service/mongo/client.h"
#include "service/mongo/collection.h"

/**
 * The store in a MongoDB collection, one document per record. The
 * application's engine (main thread: add, dump, stats) and the reviver's copy
 * (reviver thread: load, settle) each have a client of their own and share
 * nothing. Every driver call runs on the calling thread and waits for the
 * server. A record leaves the collection only once its publish is settled as
 * confirmed.
 */
namespace Mongo
{

class Storage : public StorageEngine
{
public:
    /// The engine for a value of the form scheme "://" hosts '/' database '/' collection; no connection is
    /// made yet. Throws a runtime error when value has another form or the driver refuses its URI.
    explicit Storage(const std::string &value);

    /// A second engine on the same address with a client of its own, for another thread; it starts with
    /// nothing handed out.
    Storage(const Storage &that);
    Storage &operator=(const Storage &) = delete;
    ~Storage() override = default;

    /// Inserts the records front to back and stops at the first failure, which it logs.
    uint64_t add(const Buffer &buffer) override;

    /// Hands out due records in due order, skipping those out already; they stay in the collection.
    uint64_t load(uint64_t max, const Loaded &callback) override;

    /// Hands nothing out: at a stop the records stay in the collection.
    uint64_t dump(const Dumped &) override { return 0; }

    /// Removes the confirmed records by "_id" and releases the others.
    uint64_t settle(const std::vector<std::string> &confirmed, const std::vector<std::string> &released) override;

    /// An empty object: the engine keeps no figures.
    Kestrow::JSON::Value stats() override;

    const Address &address() const { return _address; }

    /// Records handed out by this engine and not removed or released yet.
    size_t outstanding() const { return _outstanding.size(); }

private:
    /// Makes sure of the index on "amqpexpire" after the engine's first successful operation; a failure is
    /// logged and tried again after the next one.
    void prepare();

    /// Removes the confirmed records, adding their number to removed; stops at the first failure.
    void remove(uint64_t &removed);

    Address _address;
    Kestrow::Mongo::Client _client;
    Kestrow::Mongo::Collection _collection;
    bool _indexed = false;

    // "_id"s (as Document::field bytes) handed out and not settled: load skips these
    std::set<std::string> _outstanding;

    // confirmed but not removed yet; still outstanding, so never handed out again
    std::set<std::string> _confirmed;
};

} // namespace Mongo
