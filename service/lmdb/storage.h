#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "service/record/restored.h"
#include "service/record/storageengine.h"
#include "service/lmdb/database.h"
#include "service/lmdb/environment.h"
#include "service/lmdb/key.h"
#include "service/lmdb/outstanding.h"

/**
 * The store in a local LMDB directory, ordered by due time. The application's
 * engine (main thread: add, dump, settle, stats, first, last) and the reviver's
 * copy (reviver thread: load, settle in steps, with its removals run on a thread
 * of their own) share one environment.
 */
namespace LMDB
{

class Storage : public StorageEngine
{
public:
    /// What the copies share: the environment, the database and the count of main-thread writers waiting.
    class Shared
    {
    public:
        Shared(const std::string &directory, size_t mapsize)
            : directory(directory), environment(directory, mapsize), database(environment)
        {}
        ~Shared();

        std::string directory;
        Environment environment;
        Database database;
        std::atomic<uint64_t> writers{0};
        // the reviver's lock file, held by this process while it is open (-1: not claimed)
        int lock = -1;
    };

    /// Opens (or creates) the store in directory; throws a runtime error with LMDB's text.
    Storage(const std::string &directory, size_t mapsize);

    /// A second engine on the same environment, for another thread; it starts with nothing handed out.
    Storage(const Storage &that);
    Storage &operator=(const Storage &) = delete;
    ~Storage() override;

    uint64_t load(uint64_t max, const Loaded &callback) override;
    uint64_t add(const Buffer &buffer) override;
    uint64_t dump(const Dumped &callback) override;
    uint64_t settle(const std::vector<std::string> &confirmed, const std::vector<std::string> &released) override;
    void note(const std::vector<std::string> &confirmed, const std::vector<std::string> &released) override;
    std::unique_ptr<StorageEngine::Removal> removal() override;
    uint64_t removed(std::unique_ptr<StorageEngine::Removal> removal) override;
    Kestrow::JSON::Value stats() override;
    Kestrow::JSON::Value counts() override;
    /// Takes an exclusive lock on the file "reviver.lock" in the directory, held until the last engine that
    /// shares this one is gone; throws a runtime error naming the directory when another process holds it.
    void claim() override;
    /// The same lock, tried without waiting: false when another process holds it. Throws a runtime error naming
    /// the lock file when that cannot be opened or locked otherwise.
    bool tryClaim() override;
    void withhold(const std::vector<std::string> &keys) override;
    void held(std::vector<std::string> &keys) const override;
    Kestrow::JSON::Value first() override { return get(MDB_FIRST); }
    Kestrow::JSON::Value last() override { return get(MDB_LAST); }

    /// What this engine shares with its copies.
    Shared &shared() const { return *_shared; }

    /// Main-thread writers waiting for or holding the writer lock.
    uint64_t writers() const { return _shared->writers.load(); }

    /// Records handed out by this engine and not settled yet.
    size_t outstanding() const { return _outstanding.size(); }

private:
    Kestrow::JSON::Value get(MDB_cursor_op position);

    /// The environment's statistics, and with views the first and last records shown in full, else by their
    /// keys alone.
    Kestrow::JSON::Value figures(bool views);

    /// Reads the record of key from data into record; false when it is damaged, which is logged and counted
    /// as handed out, so that no later walk meets it again.
    bool restore(std::optional<Restored> &record, const Key &key, const MDB_val &data);

    /// Puts the keys of tokens into _keys, in their order; a text that is no token names nothing of this engine.
    void parse(const std::vector<std::string> &tokens);

    std::shared_ptr<Shared> _shared;
    uint64_t _sequence;

    // handed out and not settled: load and dump skip these; the confirmed ones among them are not removed
    // yet, and so are never handed out again
    Outstanding _outstanding;

    // keys of one walk or one settle, kept for their storage
    std::vector<Key> _keys;
};

} // namespace LMDB
