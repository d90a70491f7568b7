// The engine against a real RabbitMQ node over a plain blocking socket: the
// broker is the independent judge of the handshake, the operation frames,
// the split message bodies and the close.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/connectionhandler.h"
#include "amqp/deferredconfirm.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/login.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{
namespace
{

// Writes what the connection hands over and feeds it what the socket brings.
class SocketPeer : public ConnectionHandler
{
public:
    // Connects to the broker on the loopback address before any Connection exists, so a missing
    // broker ends the test here with its own message and not later as a timeout in run().
    SocketPeer()
    {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(HOLDVANE_TEST_BROKER_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        {
            throw std::runtime_error("no broker on the test port");
        }
    }
    ~SocketPeer() override { close(_fd); }

    // One entry per callback, in the order of arrival. The tests compare the whole list or its
    // size, so an unexpected error shows up even when the awaited condition was reached.
    std::vector<std::string> events;

    void onData(Connection *, const char *data, size_t size) override
    {
        // A write on a stream socket may take only part of the data. If 65536 of 131072 octets go
        // out, the loop continues with the other 65536; dropping them would break the framing for
        // the broker.
        while (size > 0)
        {
            ssize_t n = write(_fd, data, size);
            if (n <= 0) throw std::runtime_error("write failed");
            data += n;
            size -= size_t(n);
        }
    }
    void onError(Connection *, const char *message) override { events.push_back(std::string("error:") + message); }
    void onReady(Connection *) override { events.push_back("ready"); }
    void onClosed(Connection *) override { events.push_back("closed"); }

    // Parses what arrives until done() or 20 seconds or the end of the stream; returns done().
    bool run(Connection &connection, const std::function<bool()> &done)
    {
        // The steady clock keeps the limit independent of changes to the system time.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the first poll, so one that already holds returns true
        // without touching the socket, and it is tested again after each parse.
        while (!done())
        {
            pollfd wait{_fd, POLLIN, 0};
            // The short poll timeout bounds the wait on a silent broker: the deadline is looked at
            // about every 100 ms. A timed-out poll leaves revents at 0 and goes round again.
            if (std::chrono::steady_clock::now() > until || poll(&wait, 1, 100) < 0) return false;
            // A hang-up has to reach the read as well, since the read is what reports the end of
            // the stream.
            if (!(wait.revents & (POLLIN | POLLHUP))) continue;
            char chunk[65536];
            ssize_t n = read(_fd, chunk, sizeof chunk);
            if (n <= 0) return done();
            _held.append(chunk, size_t(n));
            StringBuffer buffer(_held);
            // The parser returns how many octets it used, and only those leave the front. The tail
            // of an incomplete frame stays in _held, and the next chunk is appended to it.
            _held.erase(0, connection.parse(buffer));
        }
        return true;
    }

private:
    int _fd;
    std::string _held;
};

// The process id keeps test processes on one broker apart: process 4711 gets
// "engine-exchange-4711". Within a process the same word gives the same name again.
std::string unique(const char *what)
{
    return std::string("engine-") + what + "-" + std::to_string(getpid());
}

TEST(EngineBroker, DeclaresPublishesSplitBodiesPurgesAndCloses)
{
    // Declared before the connection that holds its address, so it is destroyed after it.
    SocketPeer peer;
    Connection connection(&peer, Login(), "/");
    ASSERT_TRUE(peer.run(connection, [&] { return connection.ready(); })) << ::testing::PrintToString(peer.events);
    EXPECT_EQ(connection.maxFrame(), 131072u);

    Channel channel(&connection);
    std::vector<std::string> log;
    const std::string exchange = unique("exchange");
    std::string queue;
    channel.setQos(10).onSuccess([&] { log.push_back("qos"); });
    channel.declareExchange(exchange, fanout, autodelete).onSuccess([&] { log.push_back("exchange"); });
    // An empty name lets the broker choose one. The bind needs that name, which is why the test
    // waits for the reply before going on.
    channel.declareQueue("", exclusive | autodelete)
        .onSuccess([&](const std::string &name, uint32_t messages, uint32_t) {
            queue = name;
            log.push_back("queue " + std::to_string(messages));
        });
    ASSERT_TRUE(peer.run(connection, [&] { return !queue.empty(); })) << ::testing::PrintToString(peer.events);
    channel.bindQueue(exchange, queue, "").onSuccess([&] { log.push_back("bound"); });

    // bodies around the frame maximum, published on a channel in confirm mode
    uint64_t confirmedUpTo = 0;
    // The broker numbers publishes from 1 in confirm mode, and one acknowledgement may cover
    // several. Keeping the highest tag makes 5 mean that the last of the five bodies was reached.
    channel.confirmSelect().onAck([&](uint64_t tag, bool) { confirmedUpTo = std::max(confirmedUpTo, tag); });
    // A frame spends 8 of its 131072 octets on header and end mark, leaving 131064 for the body.
    // So 131064 fills one frame, 131065 needs a second for a single octet, and 300000 takes three:
    // 131064, 131064 and 37872.
    std::vector<std::string> bodies = {"", "small", std::string(131064, 'a'), std::string(131065, 'b'),
                                       std::string(300000, 'c')};
    for (auto &body : bodies) EXPECT_TRUE(channel.publish(exchange, "", Envelope(body.data(), body.size())));
    ASSERT_TRUE(peer.run(connection, [&] { return confirmedUpTo == bodies.size(); }))
        << ::testing::PrintToString(peer.events);

    uint32_t counted = 0, purged = 0;
    bool done = false;
    // A passive declaration creates nothing and reports the message count. It comes after the
    // confirms, so the five messages are already routed to the queue.
    channel.declareQueue(queue, passive).onSuccess([&](const std::string &, uint32_t messages, uint32_t) {
        counted = messages;
    });
    channel.purgeQueue(queue).onSuccess([&](uint32_t messages) { purged = messages; });
    channel.removeQueue(queue).onSuccess([&](uint32_t) { log.push_back("removed"); });
    channel.removeExchange(exchange).onSuccess([&] {
        log.push_back("exchange removed");
        // Replies on a channel come in the order of the requests, so this last callback implies
        // that the earlier ones have run.
        done = true;
    });
    ASSERT_TRUE(peer.run(connection, [&] { return done; })) << ::testing::PrintToString(peer.events);
    EXPECT_EQ(counted, bodies.size());
    EXPECT_EQ(purged, bodies.size());
    // The order of the callbacks is checked along with their presence. The passive declaration and
    // the purge are absent because they report through counters.
    EXPECT_EQ(log, (std::vector<std::string>{"qos", "exchange", "queue 0", "bound", "removed", "exchange removed"}));

    EXPECT_TRUE(connection.close());
    ASSERT_TRUE(peer.run(connection, [&] { return connection.closed(); })) << ::testing::PrintToString(peer.events);
    EXPECT_EQ(peer.events, (std::vector<std::string>{"ready", "closed"}));
}

TEST(EngineBroker, BrokerErrorsReachTheChannelAndTheConnection)
{
    SocketPeer peer;
    Connection connection(&peer, Login(), "/");
    ASSERT_TRUE(peer.run(connection, [&] { return connection.ready(); }));

    // a passive declaration of a missing queue closes the channel
    Channel channel(&connection);
    std::vector<std::string> log;
    channel.onError([&](const char *message) { log.push_back(std::string("channel:") + message); });
    // One refusal produces three entries in a fixed order: the failed declaration, the operation
    // queued behind it, then the handler of the channel.
    channel.declareQueue(unique("missing"), passive).onError([&](const char *message) {
        log.push_back(std::string("declare:") + message);
    });
    channel.declareQueue("never").onError([&](const char *message) { log.push_back(std::string("next:") + message); });
    ASSERT_TRUE(peer.run(connection, [&] { return log.size() == 3; })) << ::testing::PrintToString(log);
    // A search with rfind from position 0 can match only at the start, so this is a prefix test;
    // the rest of the text holds the varying queue name.
    EXPECT_EQ(log[0].rfind("declare:NOT_FOUND - no queue", 0), 0u) << log[0];
    // The second declaration fails with the engine's own text, not the broker's, since the reply
    // concerned the first one.
    EXPECT_EQ(log[1], "next:Channel is in error state");
    // Cutting the 8 characters of "declare:" leaves the broker's text, which the channel handler
    // must receive unchanged.
    EXPECT_EQ(log[2], "channel:" + log[0].substr(8));

    // the connection goes on: a new channel works
    Channel second(&connection);
    bool declared = false;
    second.declareQueue("", exclusive | autodelete).onSuccess([&] { declared = true; });
    ASSERT_TRUE(peer.run(connection, [&] { return declared; }));

    // a refused login ends with the broker's close, and never shows the password
    SocketPeer refused;
    Connection wrong(&refused, Login(HOLDVANE_TEST_BROKER_OTHER_USER, "not-the-secret"), "/");
    ASSERT_TRUE(refused.run(wrong, [&] { return !refused.events.empty(); }));
    // The sole event is the error, so neither "ready" nor "closed" was reported with it.
    ASSERT_EQ(refused.events.size(), 1u);
    EXPECT_EQ(refused.events[0].rfind("error:ACCESS_REFUSED", 0), 0u) << refused.events[0];
    EXPECT_EQ(refused.events[0].find("not-the-secret"), std::string::npos);
}

} // namespace
} // namespace Test
} // namespace AMQP
