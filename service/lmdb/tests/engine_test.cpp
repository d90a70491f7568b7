// The LMDB engine on real directories: batches, hand-out and settling, dumps, figures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include "service/record/restored.h"
#include "service/lmdb/storage.h"
#include "service/lmdb/transaction.h"
#include "service/record/tests/helpers.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{

// Copies of what a load handed out. A record passed to the callback lives only until the walk
// moves on, so whatever a test checks afterwards has to be copied during the call.
struct Out
{
    std::string body, key, routingkey;
};

// Runs one load and keeps what the callback received, in the order of the walk. The returned count
// must match the number of callbacks. An error inside the store is only logged by load, so here it
// shows as missing records, not as an exception.
std::vector<Out> load(StorageEngine &engine, uint64_t max, uint64_t *count = nullptr)
{
    std::vector<Out> result;
    uint64_t loaded = engine.load(max, [&](const Restored &record) {
        const AMQP::Envelope &envelope = record.envelope();
        // The body is taken with its explicit size, not as a C string, so a zero byte would not
        // cut it short.
        result.push_back({std::string(envelope.body(), envelope.bodySize()), record.key(), record.routingKey()});
    });
    EXPECT_EQ(loaded, result.size());
    if (count) *count = loaded;
    return result;
}

std::vector<std::string> bodies(const std::vector<Out> &outs)
{
    std::vector<std::string> result;
    for (const Out &out : outs) result.push_back(out.body);
    return result;
}

std::vector<std::string> keys(const std::vector<Out> &outs)
{
    std::vector<std::string> result;
    for (const Out &out : outs) result.push_back(out.key);
    return result;
}

// Counts what is stored, not what is available: records handed out or confirmed are included until
// a removal has committed.
int64_t entries(StorageEngine &engine)
{
    Kestrow::JSON::Value value = engine.stats().get("entries");
    // The figures lack "entries" when reading the statistics failed, since that error is
    // swallowed. -1 equals no real count, so the comparison in the test then fails.
    return value.null() ? -1 : std::stoll(value.text());
}

// gtest builds a new fixture for each test, so tests share no store. Due times are given relative
// to now, which is read once, while the engine reads the clock again at each walk. Offsets below
// zero therefore stay due however slowly the test runs.
class Engine : public testing::Test
{
protected:
    StoreTest::Directory directory;
    int64_t now = time(nullptr);
};

} // namespace

// An empty buffer returns before a writer is counted or a transaction begins. Otherwise the result
// is the size of the batch after its commit, or 0.
TEST_F(Engine, AddIsAllOrNothing)
{
    LMDB::Storage engine(directory.path(), 10 << 20);

    StoreTest::Records none;
    EXPECT_EQ(engine.add(none.buffer), 0u);
    // The count must fall back to zero after each add, because a removal pauses and splits its
    // transactions while it is above zero.
    EXPECT_EQ(engine.writers(), 0u);

    StoreTest::Records three;
    three.add(now - 3, "a").add(now - 2, "b").add(now - 1, "c");
    EXPECT_EQ(engine.add(three.buffer), 3u);
    EXPECT_EQ(engine.writers(), 0u);
    EXPECT_EQ(entries(engine), 3);
}

// A put that fails halfway through a batch aborts the transaction, which also takes back the puts
// before it. The 1 MiB map makes this happen after a few batches of twenty records of about 4 KiB.
TEST_F(Engine, FullMapStoresNothingOfTheBatch)
{
    LMDB::Storage engine(directory.path(), 1 << 20);
    std::string payload(4096, 'p');

    uint64_t stored = 0, batches = 0;
    std::string log;
    for (; batches < 100; ++batches)
    {
        StoreTest::Records records;
        // The running number makes each body unique: batch 2 with i = 5 starts with "45". The set
        // further down relies on this to reveal a record handed out twice.
        for (int i = 0; i < 20; ++i) records.add(now - 10, std::to_string(batches * 20 + i) + payload);
        CaptureStderr();
        uint64_t result = engine.add(records.buffer);
        log = GetCapturedStderr();
        // The log now holds the output of the refused batch alone, since capturing starts anew for
        // each add. A result between 0 and 20 would mean a batch stored in part, which the next
        // check rules out.
        if (result == 0) break;
        ASSERT_EQ(result, 20u);
        ASSERT_EQ(log, "");
        stored += result;
    }
    ASSERT_LT(batches, 100u) << "the map never filled up";
    EXPECT_NE(log.find("] Failed to store: "), std::string::npos) << log;
    // Only whole batches were added to stored, so one leftover record of the refused batch would
    // make the counts differ.
    EXPECT_EQ(entries(engine), static_cast<int64_t>(stored));

    // everything stored comes out exactly once, and nothing of the failed batch
    std::vector<Out> out = load(engine, 100000);
    std::set<std::string> unique;
    for (const Out &o : out) unique.insert(o.body);
    EXPECT_EQ(out.size(), stored);
    EXPECT_EQ(unique.size(), stored);
    EXPECT_EQ(load(engine, 100000).size(), 0u);

    // settling frees the room again
    EXPECT_EQ(engine.settle(keys(out), {}), stored);
    // LMDB copies pages on write, so deleting needs free pages too. Aborting the large batch left
    // enough of them, unlike in the next test, where the map is filled record by record.
    EXPECT_EQ(entries(engine), 0);
    StoreTest::Records again;
    again.add(now, "again");
    EXPECT_EQ(engine.add(again.buffer), 1u);
}

// While its removal fails, a confirmed record must stay both stored and out. If it came back, the
// broker would get it a second time.
TEST_F(Engine, FailedRemovalKeepsRecordsOut)
{
    // a confirmation wins over a release of the same record: it reached the broker
    struct Case
    {
        const char *name;
        bool released;
    } cases[] = {{"confirmed", false}, {"confirmed and released in the same call", true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Hides the fixture's directory: each case fills its map to the limit and so needs a store
        // of its own.
        StoreTest::Directory directory;

        // small batches fill the map until even a commit, and then a delete, finds no room
        LMDB::Storage engine(directory.path(), 1 << 20);
        uint64_t stored = 0;
        std::string log;
        for (int i = 0; i < 100000; ++i)
        {
            StoreTest::Records records;
            // One record of about 1 KB in each batch, so that the map fills in small steps and
            // little room is left when an add is refused.
            records.add(now - 10, "record " + std::to_string(i) + std::string(1000, 'p'));
            CaptureStderr();
            uint64_t result = engine.add(records.buffer);
            log = GetCapturedStderr();
            if (result == 0) break;
            stored += result;
        }
        // The limit can be met by the put or only by the commit, depending on how the pages fall,
        // and the two log different lines. Either way add returns 0.
        EXPECT_TRUE(log.find("] Failed to store: MDB_MAP_FULL") != std::string::npos ||
                    log.find("] Failed to commit: MDB_MAP_FULL") != std::string::npos)
            << log;
        EXPECT_EQ(entries(engine), static_cast<int64_t>(stored));

        std::vector<Out> out = load(engine, 1000000);
        // Every stored record has to be out, since the checks below compare the outstanding count
        // with stored.
        ASSERT_EQ(out.size(), stored);

        // the failure is logged, and neither this nor a retry hands the records out again
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<std::string> none;
            CaptureStderr();
            // The first pass confirms everything, and in the second case releases the same keys as
            // well. The second pass names no keys: settle still finds the confirmed ones that the
            // failed removal gave back, and tries them again.
            uint64_t removed = engine.settle(pass == 0 ? keys(out) : none, pass == 0 && c.released ? keys(out) : none);
            log = GetCapturedStderr();
            // The failed delete aborts the whole transaction, so the removal reports no key as
            // done and none as deleted.
            EXPECT_EQ(removed, 0u);
            EXPECT_NE(log.find("] Failed to remove: MDB_MAP_FULL"), std::string::npos) << log;
            EXPECT_EQ(load(engine, 1000000).size(), 0u);
            EXPECT_EQ(engine.outstanding(), stored);
            EXPECT_EQ(entries(engine), static_cast<int64_t>(stored));
        }
        // and they are what the engine holds, for a dump of this process to leave stored
        std::vector<std::string> held;
        engine.held(held);
        // The keys held come in key order, the same order in which load handed them out.
        EXPECT_EQ(held, keys(out));
    }
}

// Two engines on one store can arrive at the same key, since each counts its own sequence. A put
// that meets an existing key must move on to the next number, not overwrite.
TEST_F(Engine, PutNeverReplacesAStoredRecord)
{
    // two engines whose sequences start at the same number
    std::unique_ptr<LMDB::Storage> first, second;
    for (;;)
    {
        // A sequence starts at the current time plus rand(). Seeding with the same value before
        // each construction makes the random part equal, and the loop repeats until both engines
        // were built within one second, which makes the time part equal too.
        time_t start = time(nullptr);
        srand(77);
        first = std::make_unique<LMDB::Storage>(directory.path(), 10 << 20);
        srand(77);
        second = std::make_unique<LMDB::Storage>(*first);
        if (time(nullptr) == start) break;
    }

    StoreTest::Records a, b, c;
    // With both sequences starting at S, the first engine stores at S+1 and S+2. The second finds
    // these taken and stores "third" at S+3. The first then tries S+3, finds it taken and stores
    // "fourth" at S+4. All share the due time 100, so the sequence alone decides their order.
    a.add(100, "first").add(100, "second");
    b.add(100, "third");
    c.add(100, "fourth");
    EXPECT_EQ(first->add(a.buffer), 2u);
    EXPECT_EQ(second->add(b.buffer), 1u);
    EXPECT_EQ(first->add(c.buffer), 1u);

    // same due time: in the order of adding, and nothing lost
    EXPECT_EQ(bodies(load(*first, 10)), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST_F(Engine, LoadHandsOutDueRecordsUntilSettled)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    // Added out of order on purpose: the walk follows the due times in the keys, not the order of
    // adding.
    records.add(now - 5, "1", "r1").add(now - 1, "5").add(now - 4, "2").add(now - 3, "3").add(now - 2, "4");
    records.add(now + 10, "later");
    ASSERT_EQ(engine.add(records.buffer), 6u);

    // A maximum of 0 returns before a transaction is opened, so nothing becomes outstanding.
    EXPECT_EQ(load(engine, 0).size(), 0u);

    std::vector<Out> first = load(engine, 2);
    EXPECT_EQ(bodies(first), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(first[0].routingkey, "r1");
    // Handing out deletes nothing. Only a confirmation leads to a removal.
    EXPECT_EQ(entries(engine), 6);

    // records out and unsettled are skipped
    std::vector<Out> second = load(engine, 2);
    EXPECT_EQ(bodies(second), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(engine.outstanding(), 4u);

    // "1" confirmed, "2" released (nacked or lost), "3" and "4" still out
    EXPECT_EQ(engine.settle({first[0].key}, {first[1].key}), 1u);
    EXPECT_EQ(entries(engine), 5);
    std::vector<Out> third = load(engine, 10);
    // "2" is available again and comes before "5" because it was due earlier. "3" and "4" are
    // passed over, as they are still out.
    EXPECT_EQ(bodies(third), (std::vector<std::string>{"2", "5"}));

    // "2" can be confirmed now although it was released before, because the last load handed it
    // out again.
    EXPECT_EQ(engine.settle({second[0].key, second[1].key, third[0].key, third[1].key}, {}), 4u);
    EXPECT_EQ(engine.outstanding(), 0u);
    EXPECT_EQ(entries(engine), 1);

    // the one left is not due yet
    EXPECT_EQ(load(engine, 10).size(), 0u);
}

// Walks through note, removal, run and removed one at a time, as an engine does when the removal
// runs on another thread. The keys must stay out from the confirmation until removed() has taken
// the job back, even after the records are gone from the store.
TEST_F(Engine, RemovalsInStepsKeepTheirRecordsOutUntilTakenBack)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    records.add(now - 6, "a").add(now - 5, "b").add(now - 4, "c").add(now - 3, "d").add(now - 2, "e");
    records.add(now - 1, "f");
    ASSERT_EQ(engine.add(records.buffer), 6u);
    std::vector<Out> out = load(engine, 4);
    ASSERT_EQ(bodies(out), (std::vector<std::string>{"a", "b", "c", "d"}));

    // "a" and "b" confirmed, "c" released: nothing is removed yet
    EXPECT_EQ(engine.removal(), nullptr);
    engine.note({out[0].key, out[1].key}, {out[2].key});
    EXPECT_EQ(entries(engine), 6);
    std::unique_ptr<StorageEngine::Removal> first = engine.removal();
    ASSERT_NE(first, nullptr);
    // The first job has taken both confirmed keys, so no confirmed key is left for a second one.
    EXPECT_EQ(engine.removal(), nullptr);

    // while the removal runs on another thread, loads go on and hand out neither of its records. A second
    // writer holds LMDB's writer lock, so that the removal certainly cannot commit before the loads end.
    std::promise<void> hold, letGo;
    std::future<void> held = hold.get_future(), let = letGo.get_future();
    // Opens its transaction directly and not through add, so it is not counted as a writer: the
    // remover does not wait in yield() but blocks on LMDB's writer lock. The transaction is begun
    // and aborted on this same thread, as LMDB ties a write transaction to its thread.
    std::thread holder([&] {
        LMDB::Transaction transaction(engine.shared().environment, false);
        hold.set_value();
        let.wait();
        transaction.abort();
    });
    // The remover may start only once the lock is surely taken, or it could commit first.
    held.wait();
    std::thread remover([&] { first->run(); });
    std::vector<Out> again = load(engine, 10);
    // "c" was released and comes again, "e" and "f" are new. "a" and "b" belong to the running
    // removal, and "d" is out without an answer. The load needs only a read transaction, so the
    // held writer lock does not stop it.
    EXPECT_EQ(bodies(again), (std::vector<std::string>{"c", "e", "f"}));
    EXPECT_EQ(load(engine, 10).size(), 0u);
    EXPECT_EQ(entries(engine), 6);
    letGo.set_value();
    holder.join();
    remover.join();
    // committed but not taken back: gone from the store and still out
    EXPECT_EQ(entries(engine), 4);
    EXPECT_EQ(load(engine, 10).size(), 0u);

    // a confirmation of a record that a removal holds changes nothing; one of another is taken next
    engine.note({out[0].key, out[3].key}, {out[0].key});
    std::unique_ptr<StorageEngine::Removal> second = engine.removal();
    ASSERT_NE(second, nullptr);
    // Six keys: "a" and "b" in the first removal, "d" in the second, and "c", "e" and "f" handed
    // out by the last load. Taking back the first job then leaves four.
    EXPECT_EQ(engine.outstanding(), 6u);
    EXPECT_EQ(engine.removed(std::move(first)), 2u);
    EXPECT_EQ(engine.outstanding(), 4u);
    // "d" is still stored, held by the removal not run yet
    EXPECT_EQ(load(engine, 10).size(), 0u);
    second->run();
    EXPECT_EQ(engine.removed(std::move(second)), 1u);
    // No job, or one of another engine's type, settles nothing and counts as 0.
    EXPECT_EQ(engine.removed(nullptr), 0u);
    EXPECT_EQ(entries(engine), 3);
    EXPECT_EQ(load(engine, 10).size(), 0u);

    // settle() does the same in one call
    EXPECT_EQ(engine.outstanding(), 3u);
    EXPECT_EQ(engine.settle(keys(again), {}), 3u);
    EXPECT_EQ(engine.removal(), nullptr);
    EXPECT_EQ(engine.outstanding(), 0u);
    EXPECT_EQ(entries(engine), 0);
}

// A record is due when its due time equals the current second; the walk stops only at a key beyond
// it.
TEST_F(Engine, RecordsAreDueAsSoonAsTheirSecondBegins)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    // tried until loading stays within the second that has just begun
    for (int attempt = 0;; ++attempt)
    {
        ASSERT_LT(attempt, 10);
        // Both records lie in the future when added. The later one is added first, so handing out
        // "this" alone cannot come from the order of adding.
        int64_t second = Clock::seconds() + 1;
        StoreTest::Records records;
        records.add(second + 1, "next").add(second, "this");
        ASSERT_EQ(engine.add(records.buffer), 2u);
        StoreTest::awaitSecond(second);
        std::vector<Out> out = load(engine, 10);
        // If the clock moved on during the load, "next" may have been due as well and the result
        // proves nothing, so another attempt is made.
        if (Clock::seconds() != second) continue;
        ASSERT_EQ(bodies(out), std::vector<std::string>{"this"});
        break;
    }
}

// Answers can name keys this engine no longer knows. They must neither remove anything nor disturb
// the outstanding count.
TEST_F(Engine, SettleOfUnknownOrRepeatedKeys)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    records.add(now - 1, "a");
    ASSERT_EQ(engine.add(records.buffer), 1u);
    std::vector<Out> out = load(engine, 10);
    ASSERT_EQ(out.size(), 1u);

    EXPECT_EQ(engine.settle({out[0].key}, {}), 1u);
    CaptureStderr();
    // a key settled twice, and one of no record at all, change nothing
    EXPECT_EQ(engine.settle({out[0].key, LMDB::Key(1, 1).token(), "no key"}, {out[0].key, "no key"}), 0u);
    // A text that is no token is dropped while parsing, and a missing record is no failure, so
    // neither writes to the log.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(entries(engine), 0);
    EXPECT_EQ(engine.outstanding(), 0u);
}

// Unlike load, a dump does not stop at the first record that is not due yet, and it passes on the
// seconds remaining.
TEST_F(Engine, DumpHandsOutEverythingAndKeepsItUntilConfirmed)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    records.add(now + 30, "later").add(now - 30, "overdue");
    ASSERT_EQ(engine.add(records.buffer), 2u);

    std::vector<std::pair<std::string, int64_t>> dumped;
    std::vector<std::string> tokens;
    uint64_t count = engine.dump([&](const Restored &record, int64_t remaining) {
        dumped.emplace_back(std::string(record.envelope().body(), record.envelope().bodySize()), remaining);
        tokens.push_back(record.key());
    });
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(dumped.size(), 2u);
    EXPECT_EQ(dumped[0].first, "overdue");
    // An overdue record has 0 seconds remaining, not -30.
    EXPECT_EQ(dumped[0].second, 0);
    EXPECT_EQ(dumped[1].first, "later");
    // The clock may tick once between reading now and the dump, which turns 30 into 29.
    EXPECT_GE(dumped[1].second, 29);
    EXPECT_LE(dumped[1].second, 30);

    // nothing leaves the store before its publish is confirmed, and nothing goes out twice
    EXPECT_EQ(entries(engine), 2);
    EXPECT_EQ(engine.dump([](const Restored &, int64_t) {}), 0u);
    EXPECT_EQ(load(engine, 10).size(), 0u);

    EXPECT_EQ(engine.settle({tokens[0]}, {tokens[1]}), 1u);
    EXPECT_EQ(entries(engine), 1);
    // Only "later" is left, and its release made it available to a dump again.
    EXPECT_EQ(engine.dump([](const Restored &, int64_t) {}), 1u);
}

// Each engine keeps its own outstanding keys. What the reviver still had out when it ended must be
// passed on through held() and withhold(), or the main engine's dump would publish it a second
// time. Keys named twice are withheld once.
TEST_F(Engine, DumpLeavesWhatTheReviverNeverHeardBackAbout)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    LMDB::Storage reviver(engine);
    StoreTest::Records records;
    records.add(now - 3, "confirmed").add(now - 2, "unconfirmed").add(now - 1, "nacked").add(now + 60, "later");
    ASSERT_EQ(engine.add(records.buffer), 4u);
    std::vector<Out> out = load(reviver, 10);
    // "later" is due in a minute, so the reviver never had it out.
    ASSERT_EQ(bodies(out), (std::vector<std::string>{"confirmed", "unconfirmed", "nacked"}));
    EXPECT_EQ(reviver.settle({out[0].key}, {out[2].key}), 1u);
    std::vector<std::string> held;
    reviver.held(held);
    EXPECT_EQ(held, (std::vector<std::string>{out[1].key}));

    // the reviver's thread has ended with "unconfirmed" still out; a key that is none is passed over
    engine.withhold({out[1].key, "not a key", out[1].key});
    std::vector<std::string> dumped;
    engine.dump([&](const Restored &record, int64_t) {
        dumped.emplace_back(record.envelope().body(), record.envelope().bodySize());
    });
    // "nacked" was released by the reviver and is not withheld here, so the dump takes it along.
    EXPECT_EQ(dumped, (std::vector<std::string>{"nacked", "later"}));
    EXPECT_EQ(load(engine, 10).size(), 0u);
    // Only "confirmed" was removed. The withheld record stays stored, as do the two just dumped,
    // which have no confirmation yet.
    EXPECT_EQ(entries(engine), 3);
}

TEST_F(Engine, StatsFirstAndLast)
{
    LMDB::Storage engine(directory.path(), 10 << 20);

    CaptureStderr();
    Kestrow::JSON::Value empty = engine.stats();
    EXPECT_TRUE(engine.first().null());
    EXPECT_TRUE(engine.last().null());
    // An empty store is an ordinary state: first() and last() return null without a log line, and
    // stats() keeps the figures it had set before it found no message to show.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_STREQ(empty.get("entries").text(), "0");
    for (const char *member : {"psize", "branch-pages", "leaf-pages", "overflow-pages"})
        EXPECT_EQ(empty.get(member).type(), fjson_type_int) << member;
    EXPECT_TRUE(empty.get("firstmessage").null());
    EXPECT_TRUE(empty.get("lastmessage").null());

    StoreTest::Records records;
    records.add(now + 100, "last", "rl").add(now - 100, "first", "rf").add(now, "middle");
    ASSERT_EQ(engine.add(records.buffer), 3u);

    Kestrow::JSON::Value filled = engine.stats();
    EXPECT_STREQ(filled.get("entries").text(), "3");
    // In the statistics "key" is the due time alone, without the sequence number, so it can be
    // compared with the time given to add.
    EXPECT_EQ(std::stoll(filled.get("firstmessage").get("key").text()), now - 100);
    EXPECT_EQ(std::stoll(filled.get("lastmessage").get("key").text()), now + 100);
    EXPECT_STREQ(filled.get("lastmessage").get("message").get("body").text(), "last");

    // first() and last() give the record's members directly, whereas the statistics place them one
    // level down, under "message".
    EXPECT_STREQ(engine.first().get("routingkey").text(), "rf");
    EXPECT_STREQ(engine.first().get("body").text(), "first");
    EXPECT_STREQ(engine.last().get("routingkey").text(), "rl");
}

TEST_F(Engine, DamagedRecordDoesNotHoldBackTheOthers)
{
    // the reviver's load and the stop's dump alike
    struct Case
    {
        const char *name;
        // Both walks return the bodies they handed out, so the same checks serve load and dump.
        std::function<std::vector<std::string>(LMDB::Storage &)> walk;
    } cases[] = {{"load", [](LMDB::Storage &engine) { return bodies(load(engine, 10)); }},
                 {"dump", [](LMDB::Storage &engine) {
                      std::vector<std::string> dumped;
                      engine.dump([&](const Restored &record, int64_t) {
                          dumped.emplace_back(record.envelope().body(), record.envelope().bodySize());
                      });
                      return dumped;
                  }}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreTest::Directory directory;
        LMDB::Storage engine(directory.path(), 10 << 20);
        StoreTest::Records records;
        records.add(now - 3, "before").add(now - 1, "after");
        ASSERT_EQ(engine.add(records.buffer), 2u);
        {
            // a record too short for its body
            LMDB::Transaction transaction(engine.shared().environment, false);
            // The due time between those of the two good records puts the damaged one in the
            // middle of the walk, so "after" is reached only if the walk goes on past it.
            LMDB::Key key(now - 2, 1);
            MDB_val name = key.value(), data{12, const_cast<char *>("\0\0"
                                                                    "\0\0\0\0\0\0\0\x09"
                                                                    "ab")};
            // Written through LMDB directly, past add(). The block ends the transaction before the
            // walk opens its own, whose snapshot then includes this record.
            ASSERT_EQ(mdb_put(transaction.handle(), engine.shared().database.handle(), &name, &data, 0), 0);
        }

        CaptureStderr();
        EXPECT_EQ(c.walk(engine), (std::vector<std::string>{"before", "after"}));
        std::string log = GetCapturedStderr();
        EXPECT_NE(log.find("] Storage error: frame out of range\n"), std::string::npos) << log;

        // it stays in the store, and later walks neither repeat it nor the log line
        CaptureStderr();
        // The damaged key was counted as handed out along with the good ones, which is why the
        // walk skips it before trying to read it again.
        EXPECT_EQ(c.walk(engine).size(), 0u);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(entries(engine), 3);
    }
}

// The callback runs before the key is noted as handed out, so a throw leaves that record
// available. load catches the error, logs it and returns the count so far, here 0, without trying
// "b".
TEST_F(Engine, CallbackErrorEndsThePass)
{
    LMDB::Storage engine(directory.path(), 10 << 20);
    StoreTest::Records records;
    records.add(now - 2, "a").add(now - 1, "b");
    ASSERT_EQ(engine.add(records.buffer), 2u);

    CaptureStderr();
    uint64_t count = engine.load(10, [](const Restored &) { throw std::runtime_error("channel gone"); });
    std::string log = GetCapturedStderr();
    EXPECT_EQ(count, 0u);
    EXPECT_NE(log.find("] Storage error: channel gone\n"), std::string::npos) << log;

    // the record was not handed out, so it comes again
    EXPECT_EQ(bodies(load(engine, 10)), (std::vector<std::string>{"a", "b"}));
}

// The claim lives in what the copies share, as an open descriptor of the lock file. It lasts as
// long as the last engine on that environment, and closing the descriptor releases it.
TEST_F(Engine, ClaimHoldsTheStoreForOneReviver)
{
    std::string file = directory.path() + "/reviver.lock";
    // whether another holder of the lock file would be refused now
    auto held = [&]() {
        // A new open gives a separate file description, and flock conflicts between those even
        // within one process. If the lock is granted, the close right below gives it up, so the
        // probe leaves nothing behind.
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        return refused;
    };

    {
        LMDB::Storage engine(directory.path(), 10 << 20);
        // Opening the store does not claim it; only claim() or tryClaim() takes the lock.
        EXPECT_FALSE(held());
        engine.claim();
        EXPECT_TRUE(held());
        {
            // the reviver's copy shares the claim, and claiming again changes nothing
            LMDB::Storage copy(engine);
            copy.claim();
            engine.claim();
        }
        // The copy is gone, but the engine still keeps the shared part alive, and with it the
        // lock.
        EXPECT_TRUE(held());
    }
    EXPECT_FALSE(held());

    // No O_CREAT is needed: the file stays in the directory after the lock is released, and its
    // presence alone means nothing.
    int other = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    LMDB::Storage engine(directory.path(), 10 << 20);
    try
    {
        engine.claim();
        ADD_FAILURE() << "claimed a store that another holder has";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_EQ(std::string(error.what()), "Another process revives the store in " + directory.path() +
                                                 ": a store has one reviving process at most");
    }
    close(other);
    // The refused claim closed its descriptor and recorded nothing, so the same engine can claim
    // once the other holder has let go.
    engine.claim();
    EXPECT_TRUE(held());
}

TEST_F(Engine, TryClaimGivesWayToAnotherHolder)
{
    std::string file = directory.path() + "/reviver.lock";
    // flock conflicts between open file descriptions, so this one stands for another process
    int other = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    LMDB::Storage engine(directory.path(), 10 << 20);
    EXPECT_FALSE(engine.tryClaim());
    // Asked twice because a refusal must not be remembered as a claim: the second call tries the
    // lock anew.
    EXPECT_FALSE(engine.tryClaim());
    close(other);

    // free now: taken, and kept, so that the other holder cannot come back
    EXPECT_TRUE(engine.tryClaim());
    int again = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_NE(flock(again, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // Returns true at once, as the claim is already recorded. A new attempt on a fresh descriptor
    // would conflict with the engine's own lock.
    EXPECT_TRUE(engine.tryClaim());
    engine.claim();
    LMDB::Storage copy(engine);
    EXPECT_TRUE(copy.tryClaim());
    close(again);
}

// The directory has to exist beforehand. The constructor reports a missing one by throwing, so no
// half-opened engine is left.
TEST_F(Engine, MissingDirectory)
{
    try
    {
        LMDB::Storage engine(directory.path() + "/missing", 1 << 20);
        FAIL() << "opened a missing directory";
    }
    catch (const std::runtime_error &error)
    {
        // rfind with position 0 returns 0 only if the message starts with this text. The reason
        // after the colon comes from elsewhere, so its wording is left open and shown on failure.
        EXPECT_EQ(
            std::string(error.what()).rfind("failed opening environment from " + directory.path() + "/missing: ", 0),
            0u)
            << error.what();
    }
}
