// The engine and its copy on two threads: batches beside a loop of hand-outs and settles, with the
// removals also on a third thread of their own while hand-outs go on.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include "service/record/restored.h"
#include "service/lmdb/storage.h"
#include "service/record/tests/helpers.h"

namespace
{

// Removes confirmed records on a thread of its own, one removal at a time, as the reviver does.
class Remover
{
public:
    explicit Remover(StorageEngine &engine) : _engine(engine) {}
    ~Remover() { finish(true); }

    // takes back a removal that has run, and starts the next when there is one
    void settle(const std::vector<std::string> &confirmed)
    {
        _engine.note(confirmed, {});
        finish(false);
        if (_removal) return;
        _removal = _engine.removal();
        if (!_removal) return;
        StorageEngine::Removal *removal = _removal.get();
        _running = std::async(std::launch::async, [removal] { removal->run(); });
    }

    void finish(bool wait)
    {
        if (!_removal) return;
        if (!wait && _running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        _running.get();
        _engine.removed(std::move(_removal));
    }

private:
    StorageEngine &_engine;
    std::unique_ptr<StorageEngine::Removal> _removal;
    std::future<void> _running;
};

void everyRecordHandedOutOnceBesideBatches(bool removalsApart)
{
    StoreTest::Directory directory;
    LMDB::Storage engine(directory.path(), 64 << 20);
    LMDB::Storage copy(engine);

    constexpr int batches = 1000, size = 5;
    std::atomic<bool> adding{true};
    std::vector<uint64_t> results;
    double slowest = 0;

    std::thread main([&] {
        int64_t now = time(nullptr);
        for (int batch = 0; batch < batches; ++batch)
        {
            StoreTest::Records records;
            for (int i = 0; i < size; ++i) records.add(now - 1, std::to_string(batch * size + i));
            auto start = std::chrono::steady_clock::now();
            results.push_back(engine.add(records.buffer));
            slowest =
                std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        adding = false;
    });

    // the reviver's side: hand out, then confirm what the last pass handed out
    Remover remover(copy);
    std::map<std::string, int> seen;
    std::vector<std::string> confirmed;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool last = false; !last && std::chrono::steady_clock::now() < deadline;)
    {
        last = !adding;
        if (removalsApart)
            remover.settle(confirmed);
        else
            copy.settle(confirmed, {});
        confirmed.clear();
        uint64_t count;
        do {
            count = copy.load(100, [&](const Restored &record) {
                ++seen[std::string(record.envelope().body(), record.envelope().bodySize())];
                confirmed.push_back(record.key());
            });
        } while (last && count > 0);
    }
    main.join();
    remover.finish(true);
    copy.settle(confirmed, {});

    uint64_t stored = 0;
    for (uint64_t result : results)
    {
        EXPECT_TRUE(result == 0 || result == size) << result;
        stored += result;
    }
    EXPECT_EQ(stored, static_cast<uint64_t>(batches * size));
    EXPECT_EQ(seen.size(), stored);
    for (const auto &entry : seen) EXPECT_EQ(entry.second, 1) << entry.first;
    EXPECT_EQ(copy.outstanding(), 0u);
    EXPECT_STREQ(engine.stats().get("entries").text(), "0");

    // generous: a batch never waits long for the other thread's transactions
    EXPECT_LT(slowest, 5.0);
}

} // namespace

TEST(Threads, EveryRecordHandedOutOnceBesideBatches)
{
    everyRecordHandedOutOnceBesideBatches(false);
}

TEST(Threads, EveryRecordHandedOutOnceWithRemovalsApart)
{
    everyRecordHandedOutOnceBesideBatches(true);
}
