// The libev handler against a node of its own whose alarm the cases raise: the memory alarm
// blocks and unblocks the connection, and a connection may be destroyed inside the heartbeat,
// blocked and unblocked callbacks. The node's heartbeats are seconds apart, so that a loaded
// machine cannot make a connection look dead. The cases share the node one at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include "amqp/envelope.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

const char *const Node = HOLDVANE_TEST_NODE_NAME;
const int Port = HOLDVANE_TEST_NODE_PORT;

// Runs rabbitmqctl while the loop goes on: the command takes seconds on a loaded machine, and a
// loop held up that long would find its connection's heartbeats overdue.
int ctlRunning(Loop &loop, const std::string &arguments)
{
    std::atomic<int> result{-1};
    std::atomic<bool> done{false};
    std::thread command([&] {
        result = ctl(Node, arguments);
        done = true;
    });
    loop.runUntil([&] { return done.load(); }, 600);
    command.join();
    return result;
}

// Sets the node's memory watermark back even when an assertion fails.
struct Alarm
{
    explicit Alarm(Loop &loop) : loop(loop) { raised = ctlRunning(loop, "set_vm_memory_high_watermark 0.00001") == 0; }
    ~Alarm() { lower(); }
    void lower()
    {
        if (raised) ctlRunning(loop, "set_vm_memory_high_watermark 0.4");
        raised = false;
    }
    Loop &loop;
    bool raised;
};

TEST(LibEvHandler, MemoryAlarmBlocksAndUnblocks)
{
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(Port));
    AMQP::TcpChannel channel(&connection);
    ASSERT_TRUE(loop.runUntil([&] { return channel.ready(); }, 20)) << recorder.joined();
    {
        Alarm alarm(loop);
        ASSERT_TRUE(alarm.raised);
        // the block is announced once the connection publishes
        channel.publish("", unique("blocked"), AMQP::Envelope("x", 1));
        // a heartbeat may follow it at once
        ASSERT_TRUE(loop.runUntil([&] { return recorder.count("blocked:low on memory") > 0; }, 20))
            << recorder.joined();
        alarm.lower();
        ASSERT_TRUE(loop.runUntil([&] { return recorder.has("unblocked"); }, 20)) << recorder.joined();
    }
    EXPECT_TRUE(connection.ready());
    connection.close();
    EXPECT_TRUE(loop.runOut(10));
    EXPECT_FALSE(recorder.has("error:connection prematurely closed by client"));
}

TEST(LibEvHandler, DestroyedInsideHeartbeatBlockedAndUnblocked)
{
    for (const char *event : {"heartbeat", "blocked", "unblocked"})
    {
        SCOPED_TRACE(event);
        Loop loop;
        Recorder recorder(loop);
        std::unique_ptr<AMQP::TcpConnection> connection;
        recorder.owner = &connection;
        recorder.destroyOn = event;
        connection = std::make_unique<AMQP::TcpConnection>(&recorder, address(Port));
        auto channel = std::make_unique<AMQP::TcpChannel>(connection.get());
        ASSERT_TRUE(loop.runUntil([&] { return channel->ready(); }, 20)) << recorder.joined();
        Alarm alarm(loop);
        if (std::string(event) != "heartbeat")
        {
            channel->publish("", unique("blocked"), AMQP::Envelope("x", 1));
            loop.runUntil([&] { return !connection || recorder.count("blocked:low on memory") > 0; }, 20);
            alarm.lower();
        }
        EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
        EXPECT_EQ(nullptr, connection.get()) << recorder.joined();
        EXPECT_EQ("detached", recorder.events.back());
        const std::string &last = recorder.events[recorder.events.size() - 2];
        EXPECT_EQ(event, last.substr(0, last.find(':'))) << recorder.joined();
    }
}

} // namespace
