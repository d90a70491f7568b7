// The LMDB engine beside raw LMDB on the same machine in the same run, with the same keys and
// values: batches of 50 and 1000 records of 1 KiB stored, and due records handed out and settled
// in passes of the batch size, in records per second; due times monotonic or random (all past).
// The engine's drain is measured settled in one step after each pass, and as the reviver runs it:
// each pass's removal on a thread of its own while the next pass is handed out.
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <lmdb.h>
#include "amqp/message.h"
#include "service/record/buffer.h"
#include "service/record/restored.h"
#include "service/record/storable.h"
#include "service/lmdb/storage.h"

namespace
{

constexpr size_t mapsize = size_t(8) << 30;

class Directory
{
public:
    Directory()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/store-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~Directory() { std::filesystem::remove_all(_path); }
    const std::string &path() const { return _path; }

private:
    std::string _path;
};

// a batch of records of 1 KiB bodies, all due already: at one due time (stored in key order), or at random
class Batch
{
public:
    Batch(int batch, bool random) : buffer(nullptr, 60, batch)
    {
        std::string body(1024, 'b');
        int64_t now = time(nullptr);
        srand(7);
        for (int i = 0; i < batch; ++i)
        {
            int64_t due = random ? now - 1 - rand() % 100000 : now - 1;
            AMQP::Message message(std::string("exchange"), std::string("routing.key"));
            message.setTimestamp(due);
            message.setContentType("application/json");
            message.setBodySize(body.size());
            message.append(body.data(), body.size());
            buffer.add(due, due, message, i + 1);
        }
    }
    Buffer buffer;
};

// the same puts straight into LMDB, one transaction per batch
class Raw
{
public:
    explicit Raw(const std::string &directory)
    {
        mdb_env_create(&_env);
        mdb_env_set_mapsize(_env, mapsize);
        if (mdb_env_open(_env, directory.c_str(), 0, 0600) != 0) throw std::runtime_error("open failed");
        MDB_txn *txn;
        mdb_txn_begin(_env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, MDB_CREATE, &_dbi);
        mdb_txn_commit(txn);
    }
    ~Raw()
    {
        mdb_dbi_close(_env, _dbi);
        mdb_env_close(_env);
    }

    void put(const Buffer &buffer)
    {
        MDB_txn *txn;
        mdb_txn_begin(_env, nullptr, 0, &txn);
        for (const LMDB::Storable &record : buffer.records())
        {
            // big-endian due and sequence, so that LMDB's own order is the due order
            uint64_t key[2] = {__builtin_bswap64(static_cast<uint64_t>(record.due())), __builtin_bswap64(++_sequence)};
            MDB_val name{sizeof key, key}, value = record;
            if (mdb_put(txn, _dbi, &name, &value, 0) != 0) throw std::runtime_error("put failed");
        }
        if (mdb_txn_commit(txn) != 0) throw std::runtime_error("commit failed");
    }

    // reads and deletes up to max records in one transaction
    uint64_t take(uint64_t max)
    {
        MDB_txn *txn;
        MDB_cursor *cursor;
        mdb_txn_begin(_env, nullptr, 0, &txn);
        mdb_cursor_open(txn, _dbi, &cursor);
        MDB_val name, value;
        uint64_t count = 0;
        for (int rc = mdb_cursor_get(cursor, &name, &value, MDB_FIRST); rc == 0 && count < max;
             rc = mdb_cursor_get(cursor, &name, &value, MDB_NEXT))
        {
            benchmark::DoNotOptimize(value.mv_data);
            mdb_cursor_del(cursor, 0);
            ++count;
        }
        mdb_cursor_close(cursor);
        mdb_txn_commit(txn);
        return count;
    }

private:
    MDB_env *_env = nullptr;
    MDB_dbi _dbi = 0;
    uint64_t _sequence = 0;
};

// the arguments: records per batch (and per pass of a drain), due times at random (1) or not (0)
void RawPut(benchmark::State &state)
{
    Directory directory;
    Raw raw(directory.path());
    const int batch = int(state.range(0));
    Batch records(batch, state.range(1) != 0);
    for (auto _ : state) raw.put(records.buffer);
    state.SetItemsProcessed(state.iterations() * batch);
}

void EngineAdd(benchmark::State &state)
{
    Directory directory;
    LMDB::Storage engine(directory.path(), mapsize);
    const int batch = int(state.range(0));
    Batch records(batch, state.range(1) != 0);
    for (auto _ : state)
        if (engine.add(records.buffer) != uint64_t(batch)) state.SkipWithError("add failed");
    state.SetItemsProcessed(state.iterations() * batch);
}

// a drain refills 20000 records whenever the store runs empty
constexpr int refilled = 20000;

void RawTake(benchmark::State &state)
{
    Directory directory;
    Raw raw(directory.path());
    const uint64_t pass = uint64_t(state.range(0));
    const int refill = refilled / int(pass);
    Batch records(int(pass), state.range(1) != 0);
    uint64_t taken = 0;
    for (auto _ : state)
    {
        uint64_t count = raw.take(pass);
        if (count == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < refill; ++i) raw.put(records.buffer);
            state.ResumeTiming();
            count = raw.take(pass);
        }
        taken += count;
    }
    state.SetItemsProcessed(taken);
}

void EngineLoadSettle(benchmark::State &state)
{
    Directory directory;
    LMDB::Storage engine(directory.path(), mapsize);
    const uint64_t pass = uint64_t(state.range(0));
    const int refill = refilled / int(pass);
    Batch records(int(pass), state.range(1) != 0);
    std::vector<std::string> confirmed;
    uint64_t taken = 0;
    for (auto _ : state)
    {
        confirmed.clear();
        auto collect = [&](const Restored &record) {
            benchmark::DoNotOptimize(record.envelope().body());
            confirmed.push_back(record.key());
        };
        uint64_t count = engine.load(pass, collect);
        if (count == 0)
        {
            state.PauseTiming();
            for (int i = 0; i < refill; ++i) engine.add(records.buffer);
            state.ResumeTiming();
            count = engine.load(pass, collect);
        }
        engine.settle(confirmed, {});
        taken += count;
    }
    state.SetItemsProcessed(taken);
}

// Runs one removal at a time on a thread of its own, as the reviver's settler does.
class Worker
{
public:
    Worker() : _thread([this] { loop(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _quit = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    void start(StorageEngine::Removal *removal)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _removal = removal;
        }
        _wake.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _removal == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;)
        {
            _wake.wait(lock, [this] { return _quit || _removal != nullptr; });
            if (_quit) return;
            lock.unlock();
            _removal->run();
            lock.lock();
            _removal = nullptr;
            _wake.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    StorageEngine::Removal *_removal = nullptr;
    bool _quit = false;
    std::thread _thread;
};

void EngineLoadSettleApart(benchmark::State &state)
{
    Directory directory;
    LMDB::Storage engine(directory.path(), mapsize);
    const uint64_t pass = uint64_t(state.range(0));
    const int refill = refilled / int(pass);
    Batch records(int(pass), state.range(1) != 0);
    std::vector<std::string> confirmed;
    std::unique_ptr<StorageEngine::Removal> removal;
    Worker worker;
    uint64_t taken = 0;
    auto collect = [&](const Restored &record) {
        benchmark::DoNotOptimize(record.envelope().body());
        confirmed.push_back(record.key());
    };
    for (auto _ : state)
    {
        // the previous pass's removal runs while this one is handed out
        if (!removal)
        {
            engine.note(confirmed, {});
            confirmed.clear();
            removal = engine.removal();
            if (removal) worker.start(removal.get());
        }
        uint64_t count = engine.load(pass, collect);
        if (removal)
        {
            worker.wait();
            engine.removed(std::move(removal));
        }
        if (count == 0)
        {
            state.PauseTiming();
            engine.note(confirmed, {});
            confirmed.clear();
            if ((removal = engine.removal()))
            {
                removal->run();
                engine.removed(std::move(removal));
            }
            for (int i = 0; i < refill; ++i) engine.add(records.buffer);
            state.ResumeTiming();
            count = engine.load(pass, collect);
        }
        taken += count;
    }
    state.SetItemsProcessed(taken);
}

} // namespace

#define STORE_CASES(name)                                                                                              \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgsProduct({{50, 1000}, {0, 1}})
STORE_CASES(RawPut);
STORE_CASES(EngineAdd);
STORE_CASES(RawTake);
STORE_CASES(EngineLoadSettle);
STORE_CASES(EngineLoadSettleApart);

BENCHMARK_MAIN();
