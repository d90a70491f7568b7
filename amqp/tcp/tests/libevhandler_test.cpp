// The libev handler against a node of its own that proposes heartbeats of 5 seconds, far enough
// apart that a loaded machine cannot make a live peer look dead: an idle connection lives on and
// a stopped broker is found dead. The cases share the node one at a time (one of them stops it).
#include <gtest/gtest.h>
#include <signal.h>
#include <memory>
#include <string>
#include "amqp/envelope.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

const char *const Node = HOLDVANE_TEST_NODE_NAME;
const int Port = HOLDVANE_TEST_NODE_PORT;
// the node's proposal (CMakeLists.txt)
const double Interval = 5.0;

TEST(LibEvHandler, IdleConnectionLivesOnHeartbeats)
{
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(Port));
    ASSERT_TRUE(loop.runUntil([&] { return recorder.has("ready"); }, 20)) << recorder.joined();
    EXPECT_TRUE(recorder.has("negotiate:5"));
    // nothing but heartbeats for three intervals: the broker would close a silent client after
    // two, and the client would give up on a silent broker after one and a half
    loop.runUntil([] { return false; }, 3 * Interval);
    EXPECT_TRUE(connection.ready()) << recorder.joined();
    EXPECT_FALSE(connection.closed());
    // the broker sends one every half interval
    EXPECT_GE(recorder.count("heartbeat"), 3u) << recorder.joined();
    EXPECT_FALSE(recorder.has("lost")) << recorder.joined();
    connection.close();
    EXPECT_TRUE(loop.runOut(10));
    EXPECT_EQ("detached", recorder.events.back());
    EXPECT_FALSE(recorder.has(std::string("error:connection prematurely closed by client")));
}

// Resumes a stopped broker even when an assertion fails.
struct Stopped
{
    explicit Stopped(int pid) : pid(pid) { kill(pid, SIGSTOP); }
    ~Stopped() { kill(pid, SIGCONT); }
    int pid;
};

TEST(LibEvHandler, StoppedBrokerIsFoundDead)
{
    int pid = brokerPid(Node);
    ASSERT_GT(pid, 0);
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(Port));
    AMQP::TcpChannel channel(&connection);
    std::string channelError;
    channel.onError([&](const char *message) { channelError = message; });
    ASSERT_TRUE(loop.runUntil([&] { return channel.ready(); }, 20)) << recorder.joined();
    // the broker stops just after a heartbeat: the client's last sign of life is now
    size_t beats = recorder.count("heartbeat");
    ASSERT_TRUE(loop.runUntil([&] { return recorder.count("heartbeat") > beats; }, 4 * Interval)) << recorder.joined();
    double start;
    {
        Stopped stopped(pid);
        start = ev_time();
        EXPECT_TRUE(loop.runOut(10 * Interval));
    }
    double took = ev_time() - start;
    // one and a half intervals without a sign of life; never before one
    EXPECT_GE(took, Interval);
    EXPECT_LT(took, 6 * Interval);
    EXPECT_EQ("connection prematurely closed by client", channelError);
    ASSERT_GE(recorder.events.size(), 3u);
    EXPECT_EQ("error:connection prematurely closed by client", recorder.events[recorder.events.size() - 3])
        << recorder.joined();
    EXPECT_EQ("lost", recorder.events[recorder.events.size() - 2]);
    EXPECT_EQ("detached", recorder.events.back());
    EXPECT_TRUE(connection.closed());
}

} // namespace
