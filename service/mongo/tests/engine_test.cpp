// The MongoDB engine against the stand-in server: batches stored up to the
// first refusal, due records handed out in due order until settled, failed
// finds and removals, damaged documents, and a server that is not there.
#include <gtest/gtest.h>
#include <ctime>
#include <regex>
#include <string>
#include <vector>
#include "service/mongo/storage.h"
#include "service/mongo/tests/mockserver.h"
#include "service/mongo/tests/probe.h"
#include "service/record/restored.h"
#include "service/record/tests/helpers.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{

struct Out
{
    std::string body, key, routingkey;
};

std::vector<Out> load(StorageEngine &engine, uint64_t max)
{
    std::vector<Out> result;
    uint64_t loaded = engine.load(max, [&](const Restored &record) {
        const AMQP::Envelope &envelope = record.envelope();
        result.push_back({std::string(envelope.body(), envelope.bodySize()), record.key(), record.routingKey()});
    });
    EXPECT_EQ(loaded, result.size());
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

using Bodies = std::vector<std::string>;

const std::string failpoint = "Failing command via 'failCommand' failpoint";

class MongoEngine : public testing::Test
{
protected:
    MongoTest::MockServer server;
    MongoTest::Probe probe{server.address()};
    int64_t now = time(nullptr);
};

} // namespace

TEST(MongoEngineAdd, StopsAtTheFirstRefusedInsert)
{
    struct Case
    {
        const char *mode; // of the fail point on inserts; empty: none
        uint64_t stored;
        Bodies left;
    } cases[] = {
        {"", 3, {"a", "b", "c"}},
        {"{\"times\": 1}", 0, {}},
        {"{\"skip\": 1}", 1, {"a"}},
        {"{\"skip\": 2}", 2, {"a", "b"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode);
        MongoTest::MockServer server;
        MongoTest::Probe probe(server.address());
        Mongo::Storage engine(server.address());
        if (*c.mode) probe.fail("[\"insert\"]", c.mode);

        int64_t now = time(nullptr);
        StoreTest::Records records;
        records.add(now - 3, "a").add(now + 60, "b").add(now - 1, "c");
        CaptureStderr();
        EXPECT_EQ(engine.add(records.buffer), c.stored);
        std::string log = GetCapturedStderr();
        EXPECT_EQ(probe.bodies(), c.left);
        if (c.stored < 3)
            EXPECT_NE(log.find("] Failed to store: " + failpoint + "\n"), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}

TEST_F(MongoEngine, EmptyBatchDumpAndStats)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records none;
    EXPECT_EQ(engine.add(none.buffer), 0u);

    StoreTest::Records records;
    records.add(now - 1, "kept");
    ASSERT_EQ(engine.add(records.buffer), 1u);

    // the shutdown modes leave the records where they are
    bool called = false;
    EXPECT_EQ(engine.dump([&](const Restored &, int64_t) { called = true; }), 0u);
    EXPECT_FALSE(called);
    EXPECT_EQ(probe.bodies(), Bodies{"kept"});

    Kestrow::JSON::Value stats = engine.stats();
    EXPECT_EQ(stats.type(), fjson_type_object);
    EXPECT_STREQ(stats.text(), "{ }");
    EXPECT_TRUE(engine.first().null());
    EXPECT_TRUE(engine.last().null());
}

TEST_F(MongoEngine, IndexOnTheDueTime)
{
    Mongo::Storage engine(server.address());

    // a failure is logged and does not keep the load from its work; the next call tries again
    probe.fail("[\"createIndexes\"]");
    CaptureStderr();
    EXPECT_EQ(load(engine, 10).size(), 0u);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("] Failed to create the index on amqpexpire: " + failpoint + "\n"), std::string::npos) << log;

    StoreTest::Records records;
    records.add(now - 1, "a");
    CaptureStderr();
    EXPECT_EQ(engine.add(records.buffer), 1u);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(probe.indexes(), (Bodies{"_id_", "amqpexpire_1"}));
}

TEST_F(MongoEngine, LoadHandsOutDueRecordsInDueOrderUntilSettled)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    records.add(now - 5, "1", "r1").add(now - 1, "5").add(now - 4, "2").add(now - 3, "3").add(now - 2, "4");
    records.add(now + 10, "later");
    ASSERT_EQ(engine.add(records.buffer), 6u);

    EXPECT_EQ(load(engine, 0).size(), 0u);

    std::vector<Out> first = load(engine, 2);
    EXPECT_EQ(bodies(first), (Bodies{"1", "2"}));
    EXPECT_EQ(first[0].routingkey, "r1");
    EXPECT_EQ(probe.bodies().size(), 6u);

    // records out and unsettled are skipped
    std::vector<Out> second = load(engine, 2);
    EXPECT_EQ(bodies(second), (Bodies{"3", "4"}));
    EXPECT_EQ(engine.outstanding(), 4u);

    // "1" confirmed, "2" released (nacked or lost), "3" and "4" still out
    EXPECT_EQ(engine.settle({first[0].key}, {first[1].key}), 1u);
    EXPECT_EQ(probe.sorted(), (Bodies{"2", "3", "4", "5", "later"}));
    std::vector<Out> third = load(engine, 10);
    EXPECT_EQ(bodies(third), (Bodies{"2", "5"}));

    EXPECT_EQ(engine.settle({second[0].key, second[1].key, third[0].key, third[1].key}, {}), 4u);
    EXPECT_EQ(engine.outstanding(), 0u);
    EXPECT_EQ(probe.bodies(), Bodies{"later"});

    // the one left is not due yet
    EXPECT_EQ(load(engine, 10).size(), 0u);
}

TEST(MongoEngineLoad, DueAtTheCurrentSecond)
{
    MongoTest::MockServer server;
    // tried until the clock's second stays the same from storing to loading
    for (int attempt = 0;; ++attempt)
    {
        ASSERT_LT(attempt, 20);
        Mongo::Storage engine(server.address("records" + std::to_string(attempt)));
        int64_t now = time(nullptr);
        StoreTest::Records records;
        records.add(now + 1, "next second").add(now, "this second");
        ASSERT_EQ(engine.add(records.buffer), 2u);
        std::vector<Out> out = load(engine, 10);
        if (time(nullptr) != now) continue;
        EXPECT_EQ(bodies(out), Bodies{"this second"});
        break;
    }
}

TEST(MongoEngineLoad, DueAsSoonAsTheSecondBegins)
{
    MongoTest::MockServer server;
    // tried until loading stays within the second that has just begun
    for (int attempt = 0;; ++attempt)
    {
        ASSERT_LT(attempt, 10);
        Mongo::Storage engine(server.address("begun" + std::to_string(attempt)));
        int64_t second = Clock::seconds() + 1;
        StoreTest::Records records;
        records.add(second + 1, "next").add(second, "this");
        ASSERT_EQ(engine.add(records.buffer), 2u);
        StoreTest::awaitSecond(second);
        std::vector<Out> out = load(engine, 10);
        if (Clock::seconds() != second) continue;
        ASSERT_EQ(bodies(out), Bodies{"this"});
        break;
    }
}

TEST_F(MongoEngine, CopyHasAClientOfItsOwn)
{
    Mongo::Storage engine(server.address());
    Mongo::Storage copy(engine);
    EXPECT_EQ(copy.address().uri(), engine.address().uri());
    EXPECT_EQ(copy.address().collection(), "records");

    StoreTest::Records records;
    records.add(now - 1, "shared");
    ASSERT_EQ(engine.add(records.buffer), 1u);
    std::vector<Out> out = load(copy, 10);
    EXPECT_EQ(bodies(out), Bodies{"shared"});
    EXPECT_EQ(copy.outstanding(), 1u);
    EXPECT_EQ(engine.outstanding(), 0u);
    EXPECT_EQ(copy.settle(keys(out), {}), 1u);
    EXPECT_EQ(probe.bodies(), Bodies{});
}

TEST_F(MongoEngine, SettleOfUnknownOrRepeatedKeys)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    records.add(now - 1, "a");
    ASSERT_EQ(engine.add(records.buffer), 1u);
    std::vector<Out> out = load(engine, 10);
    ASSERT_EQ(out.size(), 1u);

    EXPECT_EQ(engine.settle({out[0].key}, {}), 1u);
    CaptureStderr();
    // a key settled twice, and ones of no record at all, change nothing
    EXPECT_EQ(engine.settle({out[0].key, std::string(16, '\1'), "no key", ""}, {out[0].key, "no key"}), 0u);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(engine.outstanding(), 0u);
    EXPECT_EQ(probe.bodies(), Bodies{});
}

TEST_F(MongoEngine, FailedRemovalKeepsRecordsOutUntilTheNextSettle)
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
        MongoTest::MockServer server;
        MongoTest::Probe probe(server.address());
        Mongo::Storage engine(server.address());
        StoreTest::Records records;
        records.add(now - 3, "a").add(now - 2, "b").add(now - 1, "c");
        ASSERT_EQ(engine.add(records.buffer), 3u);
        std::vector<Out> out = load(engine, 10);
        ASSERT_EQ(out.size(), 3u);

        probe.fail("[\"delete\"]");
        CaptureStderr();
        EXPECT_EQ(engine.settle(keys(out), c.released ? keys(out) : std::vector<std::string>()), 0u);
        std::string log = GetCapturedStderr();
        EXPECT_NE(log.find("] Removing sent messages from mongo failed: " + failpoint + "\n"), std::string::npos)
            << log;

        // never handed out twice
        EXPECT_EQ(load(engine, 10).size(), 0u);
        EXPECT_EQ(engine.outstanding(), 3u);
        EXPECT_EQ(probe.bodies().size(), 3u);

        // the next settle, even one with nothing new, tries again
        EXPECT_EQ(engine.settle({}, {}), 3u);
        EXPECT_EQ(engine.outstanding(), 0u);
        EXPECT_EQ(probe.bodies(), Bodies{});
    }
}

TEST_F(MongoEngine, FailedFindsAreLoggedAndLoseNothing)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    for (int i = 0; i < 103; ++i) records.add(now - 200 + i, std::to_string(1000 + i));
    ASSERT_EQ(engine.add(records.buffer), 103u);

    // a find refused at once hands nothing out
    probe.fail("[\"find\"]");
    CaptureStderr();
    EXPECT_EQ(load(engine, 1000).size(), 0u);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("] Storage error: " + failpoint + "\n"), std::string::npos) << log;

    // one that fails after its first batch of 101 keeps those out and says so, instead of looking like the end
    probe.fail("[\"getMore\"]");
    CaptureStderr();
    std::vector<Out> first = load(engine, 1000);
    log = GetCapturedStderr();
    ASSERT_EQ(first.size(), 101u);
    EXPECT_EQ(first.front().body, "1000");
    EXPECT_NE(log.find("] Storage error: " + failpoint + "\n"), std::string::npos) << log;

    std::vector<Out> rest = load(engine, 1000);
    EXPECT_EQ(bodies(rest), (Bodies{"1101", "1102"}));
    EXPECT_EQ(engine.settle(keys(first), {}) + engine.settle(keys(rest), {}), 103u);
    EXPECT_EQ(probe.bodies(), Bodies{});
}

TEST_F(MongoEngine, DamagedDocumentsAreSkippedAndKept)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    records.add(now - 9, "before").add(now - 1, "after");
    ASSERT_EQ(engine.add(records.buffer), 2u);

    // a record too short for its body, a text value, and no value at all
    Kestrow::Mongo::Bson shortValue, textValue, noValue;
    shortValue.appendInt64("amqpexpire", now - 5);
    shortValue.appendBinary("value",
                            "\0\0"
                            "\0\0\0\0\0\0\0\x09"
                            "ab",
                            12);
    textValue.appendInt64("amqpexpire", now - 4);
    textValue.appendUtf8("value", "text", 4);
    noValue.appendInt64("amqpexpire", now - 3);
    for (const Kestrow::Mongo::Bson *document : {&shortValue, &textValue, &noValue})
        ASSERT_TRUE(probe.collection().add(*document));

    CaptureStderr();
    EXPECT_EQ(bodies(load(engine, 10)), (Bodies{"before", "after"}));
    std::string log = GetCapturedStderr();
    std::string id = R"(\{ "_id" : \{ "\$oid" : "[0-9a-f]{24}" \} \})";
    for (const char *reason : {"frame out of range", "no binary value", "no binary value"})
    {
        std::smatch match;
        std::regex line(std::string(R"(\] Storage error: )") + reason + " in the document " + id + ", skipped\n");
        ASSERT_TRUE(std::regex_search(log, match, line)) << log;
        log = match.suffix();
    }

    // they stay in the collection, and later passes neither repeat them nor their log lines
    CaptureStderr();
    EXPECT_EQ(load(engine, 10).size(), 0u);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(probe.bodies().size(), 5u);
}

TEST_F(MongoEngine, CallbackErrorEndsThePass)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    records.add(now - 2, "a").add(now - 1, "b");
    ASSERT_EQ(engine.add(records.buffer), 2u);

    CaptureStderr();
    uint64_t count = engine.load(10, [](const Restored &) { throw std::runtime_error("channel gone"); });
    std::string log = GetCapturedStderr();
    EXPECT_EQ(count, 0u);
    EXPECT_NE(log.find("] Storage error: channel gone\n"), std::string::npos) << log;

    // the record was not handed out, so it comes again
    EXPECT_EQ(bodies(load(engine, 10)), (Bodies{"a", "b"}));
}

TEST(MongoEngineServer, MissingOrRefusingServerLosesNothingAndShowsNoPassword)
{
    MongoTest::MockServer server;
    struct Case
    {
        const char *name;
        std::string value;
    } cases[] = {
        {"nothing listens", "mongodb://holdvane:s3cret@127.0.0.1:" +
                                std::to_string(MongoTest::MockServer::closedPort()) + "/holdvane/records"},
        {"the login is refused", server.address("records", "holdvane:s3cret@")},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Mongo::Storage engine(c.value);
        int64_t now = time(nullptr);
        StoreTest::Records records;
        records.add(now - 2, "a").add(now - 1, "b");

        CaptureStderr();
        EXPECT_EQ(engine.add(records.buffer), 0u);
        std::string log = GetCapturedStderr();
        EXPECT_NE(log.find("] Failed to store: "), std::string::npos) << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;

        CaptureStderr();
        EXPECT_EQ(load(engine, 10).size(), 0u);
        EXPECT_EQ(engine.settle({}, {}), 0u);
        log = GetCapturedStderr();
        EXPECT_NE(log.find("] Storage error: "), std::string::npos) << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;

        // what the caller holds is still there to be rejected
        EXPECT_EQ(records.buffer.size(), 2u);
    }
}

TEST_F(MongoEngine, ServerGoneInUse)
{
    Mongo::Storage engine(server.address());
    StoreTest::Records records;
    records.add(now - 2, "a").add(now - 1, "b");
    ASSERT_EQ(engine.add(records.buffer), 2u);
    std::vector<Out> out = load(engine, 1);
    ASSERT_EQ(out.size(), 1u);

    server.kill();
    CaptureStderr();
    EXPECT_EQ(engine.settle(keys(out), {}), 0u);
    EXPECT_EQ(load(engine, 10).size(), 0u);
    EXPECT_EQ(engine.add(records.buffer), 0u);
    std::string log = GetCapturedStderr();
    EXPECT_NE(log.find("] Removing sent messages from mongo failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("] Storage error: "), std::string::npos) << log;
    EXPECT_NE(log.find("] Failed to store: "), std::string::npos) << log;
    EXPECT_EQ(engine.outstanding(), 1u);
}

TEST_F(MongoEngine, UriOptionsStayWithTheDriver)
{
    // the records go to the database "holdvane" that the probe reads, not to one named with the options
    std::string value = "mongodb://127.0.0.1:" + std::to_string(server.port()) +
                        "/holdvane?connectTimeoutMS=2000&appname=holdvane/records";
    Mongo::Storage engine(value);
    EXPECT_EQ(engine.address().database(), "holdvane");
    StoreTest::Records records;
    records.add(now - 1, "a");
    ASSERT_EQ(engine.add(records.buffer), 1u);
    EXPECT_EQ(probe.bodies(), Bodies{"a"});
}

TEST_F(MongoEngine, UnsettledRecordsComeBackAfterACrash)
{
    // what is in flight lives only in the engine: a process that dies leaves every unremoved record stored
    StoreTest::Records records;
    records.add(now - 3, "confirmed").add(now - 2, "in flight").add(now - 1, "never loaded");
    {
        Mongo::Storage engine(server.address());
        ASSERT_EQ(engine.add(records.buffer), 3u);
        std::vector<Out> out = load(engine, 2);
        ASSERT_EQ(bodies(out), (Bodies{"confirmed", "in flight"}));
        EXPECT_EQ(engine.settle({out[0].key}, {}), 1u);
    }
    Mongo::Storage restarted(server.address());
    EXPECT_EQ(bodies(load(restarted, 10)), (Bodies{"in flight", "never loaded"}));
}
