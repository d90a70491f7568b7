// A broker killed in the middle of traffic (a node of its own): every channel, every pending
// request and every unconfirmed publish fails with "connection lost", the handler hears
// onError, onLost and onDetached, and the loop runs out.
#include <gtest/gtest.h>
#include <signal.h>
#include <memory>
#include <string>
#include <vector>
#include "amqp/deferredconsumer.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/flags.h"
#include "amqp/message.h"
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

TEST(TcpConnection, BrokerKilledMidStream)
{
    int pid = brokerPid(HOLDVANE_TEST_NODE_NAME);
    ASSERT_GT(pid, 0);
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_NODE_PORT));
    AMQP::TcpChannel control(&connection), consumer(&connection), publishing(&connection);
    std::vector<std::string> channelErrors;
    for (AMQP::TcpChannel *channel : {&control, &consumer, &publishing})
    {
        channel->onError([&](const char *message) { channelErrors.push_back(message); });
    }
    const std::string queue = unique("killed");
    bool declared = false;
    control.declareQueue(queue, AMQP::exclusive).onSuccess([&] { declared = true; });
    ASSERT_TRUE(loop.runUntil([&] { return declared; }, 20)) << recorder.joined();

    size_t consumed = 0;
    consumer.consume(queue, "", AMQP::noack).onMessage([&](const AMQP::Message &, uint64_t, bool) { ++consumed; });

    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    size_t acked = 0, lost = 0, published = 0;
    std::vector<std::string> publishErrors;
    const std::string body(2000, 'b');
    // keeps up to 500 publishes unconfirmed while the connection stands
    struct Pump
    {
        ev_idle idle;
        std::function<void()> step;
    } pump;
    ev_idle_init(&pump.idle, [](struct ev_loop *, ev_idle *idle, int) { reinterpret_cast<Pump *>(idle)->step(); });
    pump.step = [&] {
        if (connection.closed() || !connection.usable())
        {
            ev_idle_stop(loop.get(), &pump.idle);
            return;
        }
        while (reliable.unacknowledged() < 500)
        {
            ++published;
            reliable.publish("", queue, AMQP::Envelope(body.data(), body.size()))
                .onAck([&] { ++acked; })
                .onLost([&] { ++lost; })
                .onError([&](const char *message) { publishErrors.push_back(message); });
        }
    };
    ev_idle_start(loop.get(), &pump.idle);
    ASSERT_TRUE(loop.runUntil([&] { return acked > 2000 && consumed > 2000; }, 30)) << recorder.joined();

    // a request and publishes sent to a broker that is stopped, then killed: never answered
    ASSERT_EQ(0, kill(pid, SIGSTOP));
    std::string pendingError;
    control.declareQueue(unique("never"), AMQP::exclusive).onError([&](const char *message) {
        pendingError = message;
    });
    pump.step();
    ASSERT_GT(reliable.unacknowledged(), 0u);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
    ev_idle_stop(loop.get(), &pump.idle);

    const std::string text = "connection lost";
    ASSERT_GE(recorder.events.size(), 3u);
    EXPECT_EQ("error:" + text, recorder.events[recorder.events.size() - 3]) << recorder.joined();
    EXPECT_EQ("lost", recorder.events[recorder.events.size() - 2]);
    EXPECT_EQ("detached", recorder.events.back());
    EXPECT_EQ(1u, recorder.count("error:" + text));
    EXPECT_EQ(std::vector<std::string>(3, text), channelErrors);
    EXPECT_EQ(text, pendingError);
    // every publish was either confirmed or reported lost, with the connection's text
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(published, acked + lost);
    EXPECT_EQ(std::vector<std::string>(lost, text), publishErrors);
    EXPECT_EQ(0u, reliable.unacknowledged());
    EXPECT_TRUE(connection.closed());
}

} // namespace
