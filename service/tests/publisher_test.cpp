// The reviver's publisher against a node of its own: how much room a pass gets under the throttle
// and the batch size, confirmations that open room, nacks that release records for a later pass,
// and no room while the broker blocks the connection. Confirmations are held back by suspending
// the target queue's process on the node, so that the count of unconfirmed publishes is exact.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include "amqp/deferredqueue.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"
#include "service/lmdb/storage.h"
#include "service/options.h"
#include "service/publisher.h"
#include "service/record/restored.h"
#include "service/record/tests/helpers.h"
#include "service/tests/configured.h"

namespace
{

using holdvane_tcp_test::ctl;
using holdvane_tcp_test::Loop;
using holdvane_tcp_test::Recorder;

const char *const Node = HOLDVANE_TEST_NODE_NAME;
const int Port = HOLDVANE_TEST_NODE_PORT;

// What rabbitmqctl prints for arguments against the node.
std::string ctlOutput(const std::string &arguments)
{
    std::string command = std::string(HOLDVANE_TEST_BROKER_SCRIPT) + " ctl " + HOLDVANE_TEST_BROKER_DIR + " " + Node +
                          " " + arguments + " 2>&1";
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r"))
    {
        char chunk[512];
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

using ServiceTest::unique;

// The service's options against the node, from a configuration file of these lines.
class Configured : public ServiceTest::Configured
{
public:
    explicit Configured(const std::vector<std::string> &lines) : ServiceTest::Configured(Port, lines) {}
};

class Ready : public Publisher::Parent
{
public:
    void onReady(Publisher *, unsigned long capacity) override { calls.push_back(capacity); }
    std::vector<unsigned long> calls;
};

// The node's process of a queue stops taking messages, and so confirming them, until resumed.
class Suspended
{
public:
    explicit Suspended(const std::string &queue) : _queue(queue) { held = call("suspend") == 0; }
    ~Suspended() { resume(); }
    void resume()
    {
        if (held) call("resume");
        held = false;
    }
    bool held;

private:
    int call(const std::string &what)
    {
        return ctl(Node, "eval '{ok, Q} = rabbit_amqqueue:lookup(rabbit_misc:r(<<\"/\">>, queue, <<\"" + _queue +
                             "\">>)), ok = sys:" + what + "(amqqueue:get_pid(Q)).'");
    }
    std::string _queue;
};

// Records routed to one queue through the default exchange, made into the form a store hands out.
class Records
{
public:
    Records(const std::string &queue, size_t count)
    {
        // due since long ago
        for (size_t i = 0; i < count; ++i) records.add(0, "record " + std::to_string(i), queue);
    }

    // publishes records [first, last) with keys "k<index>"
    void publish(Publisher &publisher, size_t first, size_t last)
    {
        size_t index = 0;
        for (const LMDB::Storable &record : records.buffer.records())
        {
            if (index >= first && index < last)
                publisher.publish(Restored(record.data(), record.size(), "k" + std::to_string(index)));
            ++index;
        }
    }

    StoreTest::Records records;
};

class PublisherTest : public testing::Test
{
protected:
    // Declares queue on a connection of the test's own, with arguments.
    void declare(const std::string &queue, const AMQP::Table &arguments = AMQP::Table())
    {
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, holdvane_tcp_test::address(Port));
        AMQP::TcpChannel channel(&connection);
        bool declared = false;
        channel.declareQueue(queue, 0, arguments).onSuccess([&]() { declared = true; });
        ASSERT_TRUE(loop.runUntil([&] { return declared; }, 30)) << recorder.joined();
        connection.close();
        ASSERT_TRUE(loop.runUntil([&] { return recorder.has("detached"); }, 30));
    }

    // Runs until the publisher's output has gone out.
    void drain(Publisher &publisher)
    {
        ASSERT_TRUE(loop.runUntil([&] { return publisher.queued() == 0; }, 30));
    }

    // Runs the loop's pending work without waiting for more.
    void settleDown()
    {
        for (int i = 0; i < 3; ++i) ev_run(loop.get(), EVRUN_NOWAIT);
    }

    void stop(Publisher &publisher)
    {
        publisher.stop();
        EXPECT_TRUE(loop.runOut(30));
    }

    Loop loop;
    Ready ready;
};

} // namespace

TEST_F(PublisherTest, CapacityUnderTheThrottleAndTheBatch)
{
    struct Case
    {
        int throttle, batch;
        size_t unconfirmed;
        uint64_t capacity;
    };
    const Case cases[] = {
        {10, 3, 0, 10},  {10, 3, 7, 3},  {10, 3, 8, 0}, {10, 0, 9, 1}, {10, 0, 10, 0},
        {10, 10, 0, 10}, {10, 10, 1, 0}, {1, 0, 0, 1},  {1, 1, 1, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE("throttle " + std::to_string(c.throttle) + ", batch " + std::to_string(c.batch) + ", " +
                     std::to_string(c.unconfirmed) + " unconfirmed");
        std::string queue = unique("capacity");
        declare(queue);
        Configured configured(
            {"rabbitmq-throttle: " + std::to_string(c.throttle), "batchsize: " + std::to_string(c.batch)});
        Publisher publisher(loop.get(), *configured.options, &ready);
        // no room before the channel is in confirm mode
        EXPECT_EQ(publisher.capacity(), 0u);
        ASSERT_TRUE(loop.runUntil([&] { return publisher.capacity() != 0; }, 30));
        EXPECT_EQ(publisher.capacity(), uint64_t(c.throttle));

        Suspended suspended(queue);
        ASSERT_TRUE(suspended.held);
        Records records(queue, c.unconfirmed);
        records.publish(publisher, 0, c.unconfirmed);
        drain(publisher);
        settleDown();
        EXPECT_EQ(publisher.unconfirmed(), c.unconfirmed);
        EXPECT_EQ(publisher.capacity(), c.capacity);

        suspended.resume();
        ASSERT_TRUE(loop.runUntil([&] { return publisher.unconfirmed() == 0; }, 30));
        EXPECT_EQ(publisher.capacity(), uint64_t(c.throttle));
        stop(publisher);
    }
}

TEST_F(PublisherTest, ConfirmationsOpenRoomOncePerPass)
{
    struct Case
    {
        int throttle, batch;
        size_t published;
        bool opened; // the confirmations turn no room into room: one pass starts
    };
    const Case cases[] = {{10, 5, 10, true}, {10, 5, 6, true}, {10, 5, 5, false}, {10, 0, 9, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE("throttle " + std::to_string(c.throttle) + ", batch " + std::to_string(c.batch) + ", " +
                     std::to_string(c.published) + " published");
        std::string queue = unique("room");
        declare(queue);
        Configured configured(
            {"rabbitmq-throttle: " + std::to_string(c.throttle), "batchsize: " + std::to_string(c.batch)});
        ready.calls.clear();
        Publisher publisher(loop.get(), *configured.options, &ready);
        ASSERT_TRUE(loop.runUntil([&] { return publisher.capacity() != 0; }, 30));
        settleDown();
        // the pass that the confirm mode's start asks for
        ASSERT_EQ(ready.calls, std::vector<unsigned long>{static_cast<unsigned long>(c.throttle)});
        ready.calls.clear();

        Suspended suspended(queue);
        ASSERT_TRUE(suspended.held);
        Records records(queue, c.published);
        records.publish(publisher, 0, c.published);
        drain(publisher);
        suspended.resume();
        ASSERT_TRUE(loop.runUntil([&] { return publisher.unconfirmed() == 0; }, 30));
        settleDown();
        if (c.opened)
        {
            // one pass however many reads the confirmations took, with at least a batch of room
            ASSERT_EQ(ready.calls.size(), 1u);
            EXPECT_GE(ready.calls[0], static_cast<unsigned long>(c.batch));
            EXPECT_LE(ready.calls[0], static_cast<unsigned long>(c.throttle));
        }
        else
        {
            EXPECT_EQ(ready.calls, std::vector<unsigned long>{});
        }

        std::vector<std::string> confirmed, released;
        publisher.take(confirmed, released);
        EXPECT_EQ(confirmed.size(), c.published);
        EXPECT_EQ(released, std::vector<std::string>{});
        stop(publisher);
    }
}

TEST_F(PublisherTest, NackedRecordsArePublishedAgainByALaterPass)
{
    std::string queue = unique("nacked");
    declare(queue);
    StoreTest::Directory directory;
    LMDB::Storage store(directory.path(), 10 << 20);
    Records records(queue, 5);
    ASSERT_EQ(store.add(records.records.buffer), 5u);

    Configured configured({});
    Publisher publisher(loop.get(), *configured.options, &ready);
    ASSERT_TRUE(loop.runUntil([&] { return publisher.capacity() != 0; }, 30));

    // what one pass does: load, publish; and later settle what the broker answered
    std::vector<std::string> loaded;
    auto pass = [&]() {
        loaded.clear();
        store.load(publisher.capacity(), [&](const Restored &record) {
            loaded.push_back(record.key());
            publisher.publish(record);
        });
        drain(publisher);
        EXPECT_TRUE(loop.runUntil([&] { return publisher.unconfirmed() == 0; }, 30));
        std::vector<std::string> confirmed, released;
        publisher.take(confirmed, released);
        store.settle(confirmed, released);
        return std::make_pair(confirmed, released);
    };

    // a queue that refuses every message: the broker nacks each publish
    std::string policy = unique("refuse");
    ASSERT_EQ(ctl(Node, "set_policy " + policy + " '^" + queue +
                            "$' '{\"max-length\":0,\"overflow\":\"reject-publish\"}'"
                            " --apply-to queues"),
              0);
    ASSERT_TRUE(
        loop.runUntil([&] { return ctlOutput("list_queues name policy").find(policy) != std::string::npos; }, 30));
    auto [confirmed, released] = pass();
    std::vector<std::string> first = loaded;
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(confirmed, std::vector<std::string>{});
    EXPECT_EQ(released, first);

    ASSERT_EQ(ctl(Node, "clear_policy " + policy), 0);
    ASSERT_TRUE(
        loop.runUntil([&] { return ctlOutput("list_queues name policy").find(policy) == std::string::npos; }, 30));
    std::tie(confirmed, released) = pass();
    EXPECT_EQ(loaded, first) << "the released records are published again";
    EXPECT_EQ(confirmed, first);
    EXPECT_EQ(released, std::vector<std::string>{});
    EXPECT_EQ(store.load(10, [](const Restored &) {}), 0u);
    Kestrow::JSON::Value entries = store.stats().get("entries");
    EXPECT_EQ(std::string(entries.text()), "0");
    stop(publisher);
}

TEST_F(PublisherTest, NoRoomWhileBlockedAndNoneForARefusedPublish)
{
    std::string queue = unique("blocked");
    declare(queue);
    Configured configured({"rabbitmq-throttle: 10", "batchsize: 2"});
    Publisher publisher(loop.get(), *configured.options, &ready);
    ASSERT_TRUE(loop.runUntil([&] { return publisher.capacity() != 0; }, 30));
    settleDown();
    ready.calls.clear();

    Records records(queue, 3);
    {
        // the node blocks a connection that publishes while its memory alarm is on
        struct Alarm
        {
            Alarm() { raised = ctl(Node, "set_vm_memory_high_watermark 0.0000001") == 0; }
            ~Alarm() { lower(); }
            void lower()
            {
                if (raised) ctl(Node, "set_vm_memory_high_watermark 0.4");
                raised = false;
            }
            bool raised;
        } alarm;
        ASSERT_TRUE(alarm.raised);
        ASSERT_TRUE(loop.runUntil(
            [&] { return ctlOutput("eval 'rabbit_alarm:get_alarms().'").find("memory") != std::string::npos; }, 30));
        testing::internal::CaptureStderr();
        records.publish(publisher, 0, 1);
        bool blocked = loop.runUntil([&] { return publisher.capacity() == 0 && publisher.queued() == 0; }, 30);
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(blocked);
        EXPECT_NE(log.find("Publisher blocked: low on memory"), std::string::npos) << log;
        // room enough, but none while blocked
        EXPECT_EQ(publisher.unconfirmed(), 1u);
        EXPECT_EQ(ready.calls, std::vector<unsigned long>{});

        testing::internal::CaptureStderr();
        alarm.lower();
        bool unblocked = loop.runUntil([&] { return !ready.calls.empty(); }, 30);
        log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(unblocked);
        EXPECT_NE(log.find("Publisher unblocked"), std::string::npos) << log;
        // the unblock comes before the broker reads the publish it held
        EXPECT_EQ(ready.calls, std::vector<unsigned long>{9});
    }
    ASSERT_TRUE(loop.runUntil([&] { return publisher.unconfirmed() == 0; }, 30));

    // once stopping, the channel refuses a publish: its record is released at once and waits for nothing
    publisher.stop();
    records.publish(publisher, 1, 2);
    EXPECT_EQ(publisher.unconfirmed(), 0u);
    EXPECT_EQ(publisher.capacity(), 0u);
    std::vector<std::string> confirmed, released;
    publisher.take(confirmed, released);
    EXPECT_EQ(confirmed, std::vector<std::string>{"k0"});
    EXPECT_EQ(released, std::vector<std::string>{"k1"});
    EXPECT_TRUE(loop.runOut(30));
}
