#include "service/lmdb/storage.h"
#include "service/record/buffer.h"
#include "service/record/clock.h"
#include "service/lmdb/cursor.h"
#include "service/lmdb/entry.h"
#include "service/lmdb/removal.h"
#include "service/record/exposed.h"
#include "service/log/log.h"
#include "service/record/restored.h"
#include "service/lmdb/transaction.h"
#include "amqp/protocolexception.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <limits>
#include <optional>
#include <ctime>
#include <vector>

namespace LMDB
{

namespace
{

uint64_t sequenceStart()
{
    return static_cast<uint64_t>(time(nullptr)) + static_cast<uint64_t>(rand());
}

// counts a main-thread writer for as long as its batch runs
class Writing
{
public:
    explicit Writing(std::atomic<uint64_t> &writers) : _writers(writers) { ++_writers; }
    ~Writing() { --_writers; }

private:
    std::atomic<uint64_t> &_writers;
};

// adds the keys that a walk has handed out to those out, when the walk ends in whatever way
class Handing
{
public:
    Handing(Outstanding &outstanding, std::vector<Key> &keys) : _outstanding(outstanding), _keys(keys)
    {
        _keys.clear();
    }
    ~Handing()
    {
        _outstanding.add(_keys);
        _keys.clear();
    }

private:
    Outstanding &_outstanding;
    std::vector<Key> &_keys;
};

} // namespace

Storage::Shared::~Shared()
{
    if (lock >= 0) close(lock);
}

void Storage::claim()
{
    if (!tryClaim())
        throw std::runtime_error("Another process revives the store in " + _shared->directory +
                                 ": a store has one reviving process at most");
}

bool Storage::tryClaim()
{
    if (_shared->lock >= 0) return true;
    std::string path = _shared->directory + "/reviver.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Cannot open the lock file " + path + ": " + strerror(errno));
    // the kernel lets go of it when the process ends, however it ends
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return false;
        throw std::runtime_error("Cannot lock " + path + ": " + strerror(error));
    }
    _shared->lock = fd;
    return true;
}

Storage::Storage(const std::string &directory, size_t mapsize)
    : _shared(std::make_shared<Shared>(directory, mapsize)), _sequence(sequenceStart())
{}

Storage::Storage(const Storage &that) : StorageEngine(), _shared(that._shared), _sequence(sequenceStart()) {}

Storage::~Storage() = default;

uint64_t Storage::add(const Buffer &buffer)
{
    if (buffer.empty()) return 0;

    Writing writing(_shared->writers);
    try
    {
        Transaction transaction(_shared->environment, false);
        MDB_dbi database = _shared->database.handle();

        for (const Storable &record : buffer.records())
        {
            int rc;

            // an existing record is never replaced: runs of this service can meet in their sequence ranges
            do {
                Key key(record.due(), ++_sequence);
                MDB_val name = key.value();
                // made anew each time: a refused put points it at the record already stored
                MDB_val value = record;
                rc = mdb_put(transaction.handle(), database, &name, &value, MDB_NOOVERWRITE);
            } while (rc == MDB_KEYEXIST);

            if (rc != 0)
            {
                Log::write(std::string("Failed to store: ") + mdb_strerror(rc));
                transaction.abort();
                return 0;
            }
        }

        if (!transaction.commit()) return 0;
        return buffer.size();
    }
    catch (const std::exception &error)
    {
        Log::write(error.what());
        return 0;
    }
}

uint64_t Storage::load(uint64_t max, const Loaded &callback)
{
    uint64_t count = 0;
    if (max == 0) return 0;

    // also when the callback throws: what it took before stays handed out
    Handing handing(_outstanding, _keys);
    try
    {
        // reading needs no writer lock, so a load never keeps the main thread's add waiting
        int64_t now = Clock::seconds();
        Transaction transaction(_shared->environment, true);
        Cursor cursor(transaction, _shared->database.handle());
        Outstanding::Walk walk(_outstanding);

        for (bool found = cursor.position(MDB_FIRST); found; found = cursor.position(MDB_NEXT))
        {
            Key key(cursor.key());
            if (key.due() > now) break;
            if (walk.out(key)) continue;

            std::optional<Restored> record;
            if (!restore(record, key, cursor.data())) continue;

            // an error of the callback ends the pass; that record was not handed out
            callback(*record);
            _keys.push_back(key);
            if (++count >= max) break;
        }
    }
    catch (const std::exception &error)
    {
        Log::write(std::string("Storage error: ") + error.what());
    }
    return count;
}

bool Storage::restore(std::optional<Restored> &record, const Key &key, const MDB_val &data)
{
    try
    {
        record.emplace(static_cast<const char *>(data.mv_data), data.mv_size, key.token());
        return true;
    }
    catch (const AMQP::ProtocolException &error)
    {
        // a damaged record stays in the store, out for good, but must not hold back the records after it
        Log::write(std::string("Storage error: ") + error.what());
        _keys.push_back(key);
        return false;
    }
}

uint64_t Storage::dump(const Dumped &callback)
{
    uint64_t count = 0;
    int64_t now = Clock::seconds();
    Handing handing(_outstanding, _keys);
    Transaction transaction(_shared->environment, true);
    Cursor cursor(transaction, _shared->database.handle());
    Outstanding::Walk walk(_outstanding);

    for (bool found = cursor.position(MDB_FIRST); found; found = cursor.position(MDB_NEXT))
    {
        Key key(cursor.key());
        if (walk.out(key)) continue;

        std::optional<Restored> record;
        if (!restore(record, key, cursor.data())) continue;
        callback(*record, key.due() > now ? key.due() - now : 0);

        _keys.push_back(key);
        ++count;
    }
    return count;
}

void Storage::withhold(const std::vector<std::string> &tokens)
{
    parse(tokens);
    std::sort(_keys.begin(), _keys.end());
    _keys.erase(std::unique(_keys.begin(), _keys.end()), _keys.end());
    // out and never confirmed: neither handed out nor removed
    _outstanding.add(_keys);
    _keys.clear();
}

void Storage::held(std::vector<std::string> &keys) const
{
    _outstanding.each([&keys](const Key &key) { keys.push_back(key.token()); });
}

uint64_t Storage::settle(const std::vector<std::string> &confirmed, const std::vector<std::string> &released)
{
    note(confirmed, released);
    std::unique_ptr<StorageEngine::Removal> job = removal();
    if (!job) return 0;
    job->run();
    return removed(std::move(job));
}

void Storage::note(const std::vector<std::string> &confirmed, const std::vector<std::string> &released)
{
    // confirmations first: a record that is also reported lost still reached the broker, and until its
    // removal succeeds it must stay out, so that no load or dump hands it out again
    parse(confirmed);
    _outstanding.confirm(_keys);
    parse(released);
    _outstanding.release(_keys);
    _keys.clear();
}

void Storage::parse(const std::vector<std::string> &tokens)
{
    _keys.clear();
    Key key;
    for (const std::string &token : tokens)
        if (Key::fromToken(token, key)) _keys.push_back(key);
}

std::unique_ptr<StorageEngine::Removal> Storage::removal()
{
    if (_outstanding.confirmed() == 0) return nullptr;
    std::vector<Key> keys;
    keys.reserve(_outstanding.confirmed());
    _outstanding.take(keys);
    return std::make_unique<LMDB::Removal>(_shared, std::move(keys));
}

uint64_t Storage::removed(std::unique_ptr<StorageEngine::Removal> removal)
{
    auto *mine = dynamic_cast<LMDB::Removal *>(removal.get());
    if (mine == nullptr) return 0;
    _outstanding.finish(mine->keys(), mine->done());
    return mine->deleted();
}

Kestrow::JSON::Value Storage::stats()
{
    return figures(true);
}

Kestrow::JSON::Value Storage::counts()
{
    return figures(false);
}

namespace
{

// the first or last record by its key alone: no record is read
Kestrow::JSON::Value keyed(const Transaction &transaction, MDB_dbi database, MDB_cursor_op position, int64_t now)
{
    Cursor cursor(transaction, database);
    if (!cursor.position(position)) return Kestrow::JSON::Value();
    Key key(cursor.key());
    int64_t ttl;
    if (__builtin_sub_overflow(key.due(), now, &ttl))
        ttl = now < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    Kestrow::JSON::Value value;
    value.set("key", Kestrow::JSON::Value(key.due()));
    value.set("ttl", Kestrow::JSON::Value(ttl));
    return value;
}

} // namespace

Kestrow::JSON::Value Storage::figures(bool views)
{
    Kestrow::JSON::Value result;
    try
    {
        MDB_stat stat;
        int64_t now = Clock::seconds();
        Kestrow::JSON::Value first, last;
        {
            Transaction transaction(_shared->environment, true);
            int rc = mdb_stat(transaction.handle(), _shared->database.handle(), &stat);
            if (rc != 0) throw std::runtime_error(mdb_strerror(rc));
            if (!views)
            {
                first = keyed(transaction, _shared->database.handle(), MDB_FIRST, now);
                last = keyed(transaction, _shared->database.handle(), MDB_LAST, now);
            }
        }
        result.set("entries", Kestrow::JSON::Value(static_cast<int64_t>(stat.ms_entries)));
        result.set("psize", Kestrow::JSON::Value(static_cast<int64_t>(stat.ms_psize)));
        result.set("branch-pages", Kestrow::JSON::Value(static_cast<int64_t>(stat.ms_branch_pages)));
        result.set("leaf-pages", Kestrow::JSON::Value(static_cast<int64_t>(stat.ms_leaf_pages)));
        result.set("overflow-pages", Kestrow::JSON::Value(static_cast<int64_t>(stat.ms_overflow_pages)));
        if (!views)
        {
            if (!first.null()) result.set("firstmessage", first);
            if (!last.null()) result.set("lastmessage", last);
            return result;
        }

        result.set("firstmessage", Entry(_shared->environment, _shared->database, MDB_FIRST, now).value());
        result.set("lastmessage", Entry(_shared->environment, _shared->database, MDB_LAST, now).value());
    }
    catch (const std::exception &)
    {
        // an empty store has no first or last message: the figures stand as they are
    }
    return result;
}

Kestrow::JSON::Value Storage::get(MDB_cursor_op position)
{
    try
    {
        Transaction transaction(_shared->environment, true);
        Cursor cursor(transaction, _shared->database.handle());
        if (!cursor.position(position)) return Kestrow::JSON::Value();

        const MDB_val &data = cursor.data();
        Restored record(static_cast<const char *>(data.mv_data), data.mv_size);
        return Exposed(record).value();
    }
    catch (const std::exception &error)
    {
        Log::write(std::string("Error retrieving message: ") + error.what());
        return Kestrow::JSON::Value();
    }
}

} // namespace LMDB
