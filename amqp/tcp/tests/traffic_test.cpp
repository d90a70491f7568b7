// Real traffic through the transport: declare, bind, consume with a prefetch, ack and reject,
// 1,000 confirmed publishes with bodies up to 1 MB compared byte for byte with their
// properties, nacks of a full queue, returns of unroutable publishes, a consumer the broker
// cancels, "s" headers from pika, and a confirm channel that the broker closes. Built three
// times: against the shared node, against a node whose frame maximum is 4096 bytes
// (TRAFFIC_NODE_PORT, TRAFFIC_SUITE), and over TLS (TRAFFIC_TLS).
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "amqp/array.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/deferredrecall.h"
#include "amqp/flags.h"
#include "amqp/message.h"
#include "amqp/numericfield.h"
#include "amqp/reliable.h"
#include "amqp/stringfield.h"
#include "amqp/tagger.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"
#include "amqp/tests/stringbuffer.h"

namespace
{

using namespace holdvane_tcp_test;

const int Port = TRAFFIC_NODE_PORT;

// the node's plain listener, for the peers that speak no TLS
#ifdef TRAFFIC_PLAIN_PORT
const int PlainPort = TRAFFIC_PLAIN_PORT;
#else
const int PlainPort = TRAFFIC_NODE_PORT;
#endif

// the two builds need case names of their own
#ifndef TRAFFIC_SUITE
#define TRAFFIC_SUITE Traffic
#endif

// One open connection with the channels a case needs.
class TRAFFIC_SUITE : public ::testing::Test
{
protected:
    void SetUp() override
    {
        connection = open(recorder);
        channel = std::make_unique<AMQP::TcpChannel>(connection.get());
        channel->onError([this](const char *message) { errors.push_back(message); });
        ASSERT_TRUE(loop.runUntil([&] { return channel->ready(); }, 20)) << recorder.joined();
        EXPECT_EQ(uint32_t(TRAFFIC_FRAME_MAX), connection->maxFrame());
    }
    void TearDown() override
    {
        channel.reset();
        // after a failure, callbacks of the case may still wait for deliveries: end at once
        if (HasFailure())
            connection->close(true);
        else
            connection->close();
        EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
        EXPECT_FALSE(recorder.has("error:connection lost")) << recorder.joined();
        EXPECT_EQ("detached", recorder.events.back());
    }

    // A connection to the node, over TLS in the TLS build.
    static std::unique_ptr<AMQP::TcpConnection> open(Recorder &recorder)
    {
#ifdef TRAFFIC_TLS
        return std::make_unique<AMQP::TcpConnection>(&recorder, secureAddress(Port));
#else
        return std::make_unique<AMQP::TcpConnection>(&recorder, address(Port));
#endif
    }

    // Runs the loop until done, failing the case after seconds.
    void until(const std::function<bool()> &done, double seconds = 60)
    {
        ASSERT_TRUE(loop.runUntil(done, seconds)) << recorder.joined();
    }

    // A queue of this process's own, exclusive to the connection.
    std::string declare(const std::string &name, const AMQP::Table &arguments = AMQP::Table())
    {
        bool done = false;
        std::string queue = unique(name);
        channel->declareQueue(queue, AMQP::exclusive, arguments).onSuccess([&] { done = true; });
        until([&] { return done; });
        return queue;
    }

    Loop loop;
    Recorder recorder{loop};
    std::unique_ptr<AMQP::TcpConnection> connection;
    std::unique_ptr<AMQP::TcpChannel> channel;
    std::vector<std::string> errors;
};

std::string body(size_t size, int seed)
{
    std::string result(size, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        result[i] = char(x >> 24);
    }
    return result;
}

std::string text(const AMQP::Table &table)
{
    std::ostringstream stream;
    table.output(stream);
    return stream.str();
}

TEST_F(TRAFFIC_SUITE, ConfirmedPublishesArriveWhole)
{
    const std::string exchange = unique("direct");
    bool bound = false;
    channel->declareExchange(exchange, AMQP::direct, AMQP::autodelete);
    std::string queue = declare("whole");
    channel->bindQueue(exchange, queue, "key").onSuccess([&] { bound = true; });
    until([&] { return bound; });

    // bodies of every size class: empty, small, around the frame size, and 1 MB ones
    const int count = 1000;
    std::vector<std::string> bodies;
    for (int i = 0; i < count; ++i)
    {
        size_t size = i % 100 == 7 ? 1000000 : i % 10 == 3 ? size_t(4000 + i * 7) : size_t(i % 50);
        bodies.push_back(body(size, i));
    }

    // consumed on a channel of its own, with a prefetch
    AMQP::TcpChannel consumer(connection.get());
    consumer.setQos(25);
    std::map<int, std::string> received;
    std::vector<std::string> mismatches;
    consumer.consume(queue).onMessage([&](const AMQP::Message &message, uint64_t tag, bool redelivered) {
        int index = std::stoi(message.messageID());
        std::string got(message.body(), message.bodySize());
        if (got != bodies[size_t(index)]) mismatches.push_back("body of " + message.messageID());
        if (message.contentType() != "application/x-test" || message.timestamp() != uint64_t(1700000000 + index) ||
            message.deliveryMode() != 2 || message.correlationID() != "c" + std::to_string(index) ||
            !message.hasHeaders() ||
            text(message.headers()) !=
                text(AMQP::Table().set("index", AMQP::Long(index)).set("name", AMQP::LongString("n"))))
        {
            mismatches.push_back("properties of " + message.messageID());
        }
        EXPECT_FALSE(redelivered);
        received[index] = got;
        consumer.ack(tag);
    });

    AMQP::TcpChannel publishing(connection.get());
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    int acked = 0, failed = 0;
    for (int i = 0; i < count; ++i)
    {
        AMQP::Envelope envelope(bodies[size_t(i)].data(), bodies[size_t(i)].size());
        envelope.setContentType("application/x-test");
        envelope.setMessageID(std::to_string(i));
        envelope.setTimestamp(uint64_t(1700000000 + i));
        envelope.setDeliveryMode(2);
        envelope.setCorrelationID("c" + std::to_string(i));
        envelope.setHeaders(AMQP::Table().set("index", AMQP::Long(i)).set("name", AMQP::LongString("n")));
        reliable.publish(exchange, "key", envelope).onAck([&] { ++acked; }).onNack([&] { ++failed; }).onLost([&] {
            ++failed;
        });
    }
    until([&] { return acked + failed == count && received.size() == size_t(count); });
    EXPECT_EQ(count, acked);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(0u, reliable.unacknowledged());
    EXPECT_EQ(std::vector<std::string>{}, mismatches);
    EXPECT_EQ(size_t(count), received.size());
    EXPECT_EQ(std::vector<std::string>{}, errors);
}

TEST_F(TRAFFIC_SUITE, PrefetchAckAndReject)
{
    std::string queue = declare("prefetch");
    for (int i = 0; i < 10; ++i)
    {
        std::string text = "m" + std::to_string(i);
        channel->publish("", queue, AMQP::Envelope(text.data(), text.size()));
    }
    AMQP::TcpChannel consumer(connection.get());
    consumer.setQos(3);
    struct Delivery
    {
        std::string body;
        uint64_t tag;
        bool redelivered;
    };
    std::vector<Delivery> deliveries;
    consumer.consume(queue).onMessage([&](const AMQP::Message &message, uint64_t tag, bool redelivered) {
        deliveries.push_back({std::string(message.body(), message.bodySize()), tag, redelivered});
    });
    until([&] { return deliveries.size() == 3; });
    // nothing more while three wait for their acknowledgement
    loop.runUntil([] { return false; }, 0.5);
    ASSERT_EQ(3u, deliveries.size());
    EXPECT_EQ("m0", deliveries[0].body);

    consumer.reject(deliveries[0].tag, AMQP::requeue); // comes back, redelivered
    consumer.reject(deliveries[1].tag);                // dropped
    consumer.ack(deliveries[2].tag);
    until([&] { return deliveries.size() == 6; });
    // the rest, three at a time, each batch acknowledged at once with multiple
    while (deliveries.size() < 11)
    {
        size_t seen = deliveries.size();
        consumer.ack(deliveries.back().tag, AMQP::multiple);
        until([&] { return deliveries.size() == std::min<size_t>(seen + 3, 11); });
    }
    consumer.ack(deliveries.back().tag, AMQP::multiple);
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(11u, deliveries.size());

    uint32_t left = 99;
    channel->declareQueue(queue, AMQP::passive).onSuccess([&](const std::string &, uint32_t messages, uint32_t) {
        left = messages;
    });
    until([&] { return left != 99; });
    EXPECT_EQ(0u, left);
    std::multiset<std::string> bodies;
    for (size_t i = 0; i < deliveries.size(); ++i)
    {
        bodies.insert(deliveries[i].body);
        // only the requeued one comes again, and it says so
        EXPECT_EQ(i >= 3 && deliveries[i].body == "m0", deliveries[i].redelivered) << i;
    }
    EXPECT_EQ((std::multiset<std::string>{"m0", "m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}), bodies);
}

TEST_F(TRAFFIC_SUITE, NacksFromAFullQueue)
{
    AMQP::Table arguments;
    arguments.set("x-max-length", AMQP::Long(2)).set("x-overflow", AMQP::LongString("reject-publish"));
    std::string queue = declare("full", arguments);
    AMQP::TcpChannel publishing(connection.get());
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    std::vector<std::string> outcomes(5);
    for (size_t i = 0; i < outcomes.size(); ++i)
    {
        reliable.publish("", queue, AMQP::Envelope("x", 1)).onAck([&, i] { outcomes[i] = "ack"; }).onNack([&, i] {
            outcomes[i] = "nack";
        });
    }
    until([&] { return !outcomes.back().empty(); });
    EXPECT_EQ((std::vector<std::string>{"ack", "ack", "nack", "nack", "nack"}), outcomes);
}

TEST_F(TRAFFIC_SUITE, UnroutableMandatoryPublishReturns)
{
    const std::string exchange = unique("nowhere");
    // declared before another channel publishes to it: channels are not ordered among each other
    bool declared = false;
    channel->declareExchange(exchange, AMQP::direct, AMQP::autodelete).onSuccess([&] { declared = true; });
    until([&] { return declared; });
    AMQP::TcpChannel publishing(connection.get());
    std::vector<std::string> returned;
    publishing.recall().onReturned([&](const AMQP::Message &message, int16_t code, const std::string &text) {
        returned.push_back(std::to_string(code) + " " + text + " " + std::string(message.body(), message.bodySize()));
    });
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    bool acked = false;
    reliable.publish(exchange, "no-binding", AMQP::Envelope("lost?", 5), AMQP::mandatory).onAck([&] { acked = true; });
    until([&] { return acked; });
    EXPECT_EQ(std::vector<std::string>{"312 NO_ROUTE lost?"}, returned);
}

// The octets of a table as this library writes them.
std::string encode(const AMQP::Table &table)
{
    AMQP::Test::StringOutBuffer out;
    table.fill(out);
    return out.octets;
}

TEST_F(TRAFFIC_SUITE, SignedShortHeadersFromPikaArriveAndGoBackUnchanged)
{
    // not exclusive: pika publishes to it from a connection of its own
    std::string queue = unique("short");
    bool declared = false;
    channel->declareQueue(queue, AMQP::autodelete).onSuccess([&] { declared = true; });
    until([&] { return declared; });
    std::string command = "/usr/bin/python3 '" + std::string(TEST_DATA_DIR) + "/publish_short.py' " +
                          std::to_string(PlainPort) + " " + queue;
    ASSERT_EQ(0, std::system(command.c_str())) << command;

    AMQP::Array shorts;
    shorts.push_back(AMQP::SignedShort(-32768));
    shorts.push_back(AMQP::SignedShort(32767));
    AMQP::Table expected;
    expected.set("after", AMQP::LongString("text")).set("short", AMQP::SignedShort(-2)).set("shorts", shorts);

    // consumed, published again with its headers through a confirm channel, consumed again
    AMQP::TcpChannel consumer(connection.get());
    AMQP::TcpChannel publishing(connection.get());
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    publishing.onError([this](const char *message) { errors.push_back(message); });
    std::vector<std::string> headers;
    bool acked = false;
    consumer.consume(queue).onMessage([&](const AMQP::Message &message, uint64_t tag, bool) {
        headers.push_back(encode(message.headers()));
        EXPECT_EQ(-2, int16_t(message.headers().get("short")));
        EXPECT_EQ("text", static_cast<const std::string &>(message.headers().get("after")));
        if (headers.size() == 1)
        {
            AMQP::Envelope envelope(message.body(), message.bodySize());
            envelope.setHeaders(message.headers());
            reliable.publish("", queue, envelope).onAck([&] { acked = true; });
        }
        consumer.ack(tag);
    });
    until([&] { return headers.size() == 2 && acked; });
    ASSERT_EQ(2u, headers.size());
    EXPECT_EQ(encode(expected), headers[0]);
    EXPECT_EQ(headers[0], headers[1]);
    EXPECT_EQ(std::vector<std::string>{}, errors);
}

TEST_F(TRAFFIC_SUITE, MissingExchangeLosesThePendingPublishesAndTellsTheChannel)
{
    std::string queue = declare("missing");
    AMQP::TcpChannel publishing(connection.get());
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    // set after the Reliable hooked the channel's errors: both must hear the failure
    std::vector<std::string> channelErrors;
    publishing.onError([&](const char *message) { channelErrors.push_back(message); });
    std::vector<int> acked, lost;
    for (int i = 1; i <= 5; ++i)
    {
        // the first two can be routed; the broker closes the channel at the third
        std::string exchange = i <= 2 ? "" : unique("no-such-exchange");
        reliable.publish(exchange, queue, AMQP::Envelope("x", 1))
            .onAck([&acked, i] { acked.push_back(i); })
            .onLost([&lost, i] { lost.push_back(i); });
    }
    until([&] { return !channelErrors.empty(); });
    ASSERT_EQ(1u, channelErrors.size());
    EXPECT_EQ(0u, channelErrors[0].find("NOT_FOUND")) << channelErrors[0];
    // each settled once; what the close overtook is lost in tag order
    EXPECT_EQ(5u, acked.size() + lost.size());
    EXPECT_TRUE(std::is_sorted(lost.begin(), lost.end()));
    for (int i : acked) EXPECT_LE(i, 2);
    EXPECT_EQ(0u, reliable.unacknowledged());
    EXPECT_EQ(std::vector<std::string>{}, errors);
}

TEST_F(TRAFFIC_SUITE, BrokerCancelsTheConsumerOfADeletedQueue)
{
    std::string queue = unique("cancelled");
    bool declared = false;
    channel->declareQueue(queue, AMQP::autodelete).onSuccess([&] { declared = true; });
    until([&] { return declared; });
    AMQP::TcpChannel consumer(connection.get());
    std::string tag, cancelled;
    consumer.consume(queue, "the-consumer")
        .onSuccess([&](const std::string &t) { tag = t; })
        .onCancelled([&](const std::string &t) { cancelled = t; });
    until([&] { return !tag.empty(); });
    channel->removeQueue(queue);
    until([&] { return !cancelled.empty(); });
    EXPECT_EQ("the-consumer", cancelled);
    EXPECT_TRUE(consumer.usable());
}

// A consumer or confirm callback that throws: the exception reaches whoever runs the loop, as it
// reaches the service's entry point, and is no error of the connection; a callback that
// destroys its connection before it throws leaves nothing that touches the connection or its
// socket state afterwards (AddressSanitizer).
TEST_F(TRAFFIC_SUITE, ExceptionsFromCallbacksReachTheCallerOfTheLoop)
{
    struct Case
    {
        const char *name;
        bool confirm; // thrown by the confirm callback, else by the consumer's
        bool destroy; // the callback destroys the connection first
    } cases[] = {
        {"consumer", false, false},
        {"consumer that destroys its connection", false, true},
        {"confirm", true, false},
        {"confirm that destroys its connection", true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder own(loop);
        std::unique_ptr<AMQP::TcpConnection> other = open(own);
        AMQP::TcpChannel control(other.get()), publishing(other.get());
        AMQP::Reliable<AMQP::Tagger> reliable(publishing);
        // a name of each case's own: the exclusive queue of the case before goes with its
        // connection only once the broker has seen that connection end, which may come later
        const std::string queue = unique("thrown-" + std::to_string(&c - cases));
        bool declared = false;
        control.declareQueue(queue, AMQP::exclusive).onSuccess([&] { declared = true; });
        until([&] { return declared; });

        auto fail = [&] {
            if (c.destroy) other.reset();
            throw std::runtime_error("thrown by a callback");
        };
        if (c.confirm)
        {
            reliable.publish("", queue, AMQP::Envelope("x", 1)).onAck(fail);
        }
        else
        {
            control.publish("", queue, AMQP::Envelope("x", 1));
            control.consume(queue).onMessage([&](const AMQP::Message &, uint64_t, bool) { fail(); });
        }
        std::string thrown;
        try
        {
            loop.runUntil([&] { return own.has("detached") || own.joined().find("error:") != std::string::npos; }, 30);
        }
        catch (const std::runtime_error &error)
        {
            thrown = error.what();
        }
        EXPECT_EQ("thrown by a callback", thrown) << own.joined();
        EXPECT_EQ(std::string::npos, own.joined().find("error:")) << own.joined();
        EXPECT_EQ(c.destroy, other == nullptr);
        // as the entry point's caller does
        other.reset();
        EXPECT_EQ("detached", own.events.back()) << own.joined();
    }
}

} // namespace
