// The connection engine against the scripted broker: handshake bytes, client
// properties, the send rules, the close and failure paths, the parse loop,
// and connections destroyed inside their own callbacks.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <sys/utsname.h>
#include <unistd.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/deferredqueue.h"
#include "amqp/frames/allframes.h"
#include "amqp/login.h"
#include "amqp/stringfield.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/support/golden.h"
#include "amqp/tests/support/scriptedbroker.h"

namespace AMQP
{
namespace Test
{
namespace
{

using Events = std::vector<std::string>;

// The connection is made in the member initialiser, so a test begins with the protocol header
// written and no handshake done. The broker is declared first and so outlives the connection that
// writes to it.
class ConnectionTest : public ::testing::Test
{
protected:
    ScriptedBroker broker;
    std::unique_ptr<Connection> connection = std::make_unique<Connection>(&broker, Login("user", "secret"), "/vhost");

    // The handshake done, the log of written frames emptied.
    void open(uint16_t channelMax = 0, uint32_t frameMax = 131072)
    {
        broker.handshake(*connection, channelMax, frameMax);
        broker.take();
        broker.events.clear();
    }

    std::vector<std::string> written()
    {
        std::vector<std::string> names;
        for (auto &frame : broker.take()) names.push_back(describe(frame));
        return names;
    }

    // Names a frame as type@channel, with :class.method added for methods: a heartbeat is 8@0,
    // channel.open on channel 1 is 1@1:20.10.
    static std::string describe(const WrittenFrame &frame)
    {
        std::string name = std::to_string(frame.type) + "@" + std::to_string(frame.channel);
        if (frame.type == 1) name += ":" + std::to_string(frame.classID) + "." + std::to_string(frame.methodID);
        return name;
    }
};

const std::string startBytes = Golden::start();
const std::string tuneBytes = Golden::tune();
const std::string openOkBytes = Golden::openOk();

// Nothing is fed here: the constructor alone wrote the header, in one write. Without input the
// connection asks for 7 octets, the type, channel and size that begin a frame. It is usable, as
// frames may be queued, but not ready.
TEST_F(ConnectionTest, OpensWithTheProtocolHeaderAlone)
{
    EXPECT_EQ(broker.written, Golden::protocolHeader());
    EXPECT_EQ(broker.writes, 1u);
    EXPECT_TRUE(connection->usable());
    EXPECT_FALSE(connection->ready());
    EXPECT_EQ(connection->expected(), 7u);
}

// Each broker frame brings out its own answer: start brings start-ok, tune brings tune-ok and
// connection.open together, open-ok brings no frame but makes the connection ready. The broker
// offers a heartbeat of 60, which is what the handler is told; its reply of 30 is what goes into
// tune-ok, as 001e.
TEST_F(ConnectionTest, HandshakeWritesStartOkTuneOkAndOpenAsExpected)
{
    broker.heartbeat = 30;
    EXPECT_EQ(broker.feed(*connection, startBytes), startBytes.size());
    auto startOk = broker.take();
    ASSERT_EQ(startOk.size(), 1u);
    ASSERT_TRUE(startOk[0].is(10, 11));
    const auto &frame = startOk[0].as<ConnectionStartOKFrame>();
    EXPECT_EQ(frame.mechanism(), "PLAIN");
    // The response holds zero octets, so the length is given: 1 + 4 + 1 + 6 = 12. Without it the
    // string would end before its first character.
    EXPECT_EQ(frame.response(), std::string("\0user\0secret", 12));
    EXPECT_EQ(frame.locale(), "en_US");
    // after the client properties: mechanism, response and locale as written by hand
    const std::string tail = hex("05 504c41494e 0000000c 00 75736572 00 736563726574 05 656e5f5553 ce");
    // Guards the substr below, whose start would wrap around for a frame shorter than the tail.
    ASSERT_GE(startOk[0].octets.size(), tail.size());
    EXPECT_EQ(startOk[0].octets.substr(startOk[0].octets.size() - tail.size()), tail);

    broker.feed(*connection, tuneBytes);
    auto tuned = broker.take();
    ASSERT_EQ(tuned.size(), 2u);
    EXPECT_EQ(tuned[0].octets, hex("01 0000 0000000c 000a 001f 07ff 00020000 001e ce"));
    EXPECT_EQ(tuned[1].octets, hex("01 0000 0000000d 000a 0028 06 2f76686f7374 00 00 ce"));
    EXPECT_EQ(connection->maxFrame(), 131072u);
    EXPECT_FALSE(connection->ready());

    broker.feed(*connection, openOkBytes);
    EXPECT_TRUE(connection->ready());
    EXPECT_EQ(broker.events, (Events{"properties", "negotiate:60", "ready"}));
    EXPECT_TRUE(broker.take().empty());
}

// The channel and frame limits go back as the broker gave them, 0 included. The heartbeat does not
// come from the offer but from the handler: offered 60 and answered 30 sends 30, offered 0 and
// answered 5 sends 5.
TEST_F(ConnectionTest, TuneOkCarriesTheBrokersLimitsAndTheHandlersInterval)
{
    struct Case
    {
        uint16_t channels;
        uint32_t frameMax;
        uint16_t offered, answer;
    } cases[] = {{0, 131072, 60, 0}, {2047, 4096, 60, 30}, {1, 0, 0, 5}};
    for (const Case &c : cases)
    {
        ScriptedBroker peer;
        peer.heartbeat = c.answer;
        Connection client(&peer, Login("u", "p"), "/");
        peer.feed(client, startBytes);
        peer.feed(client, ConnectionTuneFrame(c.channels, c.frameMax, c.offered));
        auto frames = peer.take();
        ASSERT_EQ(frames.size(), 3u);
        const auto &tuneOk = frames[1].as<ConnectionTuneOKFrame>();
        EXPECT_EQ(tuneOk.channelMax(), c.channels);
        EXPECT_EQ(tuneOk.frameMax(), c.frameMax);
        EXPECT_EQ(tuneOk.heartbeat(), c.answer);
        EXPECT_EQ(frames[2].as<ConnectionOpenFrame>().vhost(), "/");
    }
}

// The connection is expected to describe the running program and system, so the test finds both
// out for itself, from /proc and uname. A key set by the handler wins over the default. A
// capabilities table of the handler's own replaces the default one as a whole: with
// publisher_confirms set, the three default entries are not added.
TEST_F(ConnectionTest, ClientPropertiesTakeTheHandlersKeysAndDefaultTheRest)
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(length, 0);
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string program(path, size_t(length));
    struct utsname system;
    ASSERT_EQ(uname(&system), 0);
    std::string platform =
        std::string(system.sysname) + " " + system.nodename + " " + system.release + " " + system.version;

    struct Case
    {
        const char *name;
        std::function<void(Table &)> fill;
        std::string product;
        std::vector<std::string> capabilities;
    } cases[] = {
        {"defaults",
         [](Table &) {},
         program,
         {"authentication_failure_close", "connection.blocked", "consumer_cancel_notify"}},
        {"own product",
         [](Table &t) { t.set("product", LongString("mine")); },
         "mine",
         {"authentication_failure_close", "connection.blocked", "consumer_cancel_notify"}},
        {"own capabilities",
         [](Table &t) {
             Table own;
             own.set("publisher_confirms", BooleanSet(true));
             t.set("capabilities", own);
         },
         program,
         {"publisher_confirms"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedBroker peer;
        peer.properties = [&](const Table &, Table &client) { c.fill(client); };
        Connection client(&peer, Login("user", "secret"), "/");
        peer.feed(client, startBytes);
        auto frames = peer.take();
        ASSERT_EQ(frames.size(), 1u);
        const Table &properties = frames[0].as<ConnectionStartOKFrame>().properties();
        EXPECT_EQ(properties.keys(), (std::vector<std::string>{"capabilities", "connection_name", "copyright",
                                                               "information", "platform", "product", "version"}));
        EXPECT_EQ(static_cast<const std::string &>(properties.get("version")), "Tarnlink 4.3.27");
        EXPECT_EQ(static_cast<const std::string &>(properties.get("product")), c.product);
        EXPECT_EQ(static_cast<const std::string &>(properties.get("connection_name")), program);
        EXPECT_EQ(static_cast<const std::string &>(properties.get("platform")), platform);
        const Table &capabilities = properties.get("capabilities");
        EXPECT_EQ(capabilities.keys(), c.capabilities);
        for (auto &key : capabilities.keys()) EXPECT_TRUE(capabilities.get(key).isBoolean()) << key;
    }
}

// The whole conversation is searched, not only the handshake, which is why a channel is opened and
// a close requested first. The password has to be found once and not again: finding it once shows
// that the search works, as a search that found nothing would prove little.
TEST_F(ConnectionTest, ThePasswordLeavesOnlyInsideTheLoginResponse)
{
    open();
    Channel channel(connection.get());
    connection->close();
    const auto &startOk = broker.frames().at(0);
    ASSERT_TRUE(startOk.is(10, 11));
    StringOutBuffer properties;
    startOk.as<ConnectionStartOKFrame>().properties().fill(properties);
    EXPECT_EQ(properties.octets.find("secret"), std::string::npos);
    size_t first = broker.written.find("secret");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(broker.written.find("secret", first + 1), std::string::npos);
    for (auto &event : broker.events) EXPECT_EQ(event.find("secret"), std::string::npos) << event;
}

// Before open-ok a frame is accepted and queued, so heartbeat() returns true with nothing written.
// Once the connection is ready the queue goes out in the order of the calls: heartbeat,
// channel.open, heartbeat. The declare is not among them, as it is held by the channel and not by
// the connection.
TEST_F(ConnectionTest, FramesWrittenBeforeOpenOkFollowReadyInOrder)
{
    EXPECT_TRUE(connection->heartbeat());
    Channel channel(connection.get());
    channel.declareQueue("q");
    EXPECT_TRUE(connection->heartbeat());
    broker.feed(*connection, startBytes);
    broker.feed(*connection, tuneBytes);
    // only the handshake passes the queue
    EXPECT_EQ(written(), (std::vector<std::string>{"1@0:10.11", "1@0:10.31", "1@0:10.40"}));

    std::vector<std::string> atReady;
    // Taken inside the ready callback: the handler hears of ready before the queue is written, so
    // the list is still empty here.
    broker.whenReady = [&](Connection *) { atReady = written(); };
    broker.feed(*connection, openOkBytes);
    EXPECT_TRUE(atReady.empty());
    // the declare waits in the channel for open-ok
    EXPECT_EQ(written(), (std::vector<std::string>{"8@0", "1@1:20.10", "8@0"}));
    broker.openOk(*connection, 1);
    EXPECT_EQ(written(), (std::vector<std::string>{"1@1:50.10"}));
}

// The limit applies to the total size of the frame and is inclusive: 4096 octets pass under a
// maximum of 4096, 4097 do not. With a maximum of 0 there is no limit, and 300000 octets go out as
// one frame.
TEST_F(ConnectionTest, SendRefusesFramesLargerThanTheFrameMaximum)
{
    struct Case
    {
        uint32_t frameMax;
        int64_t overMax; // size of the declaration relative to the maximum
        bool sent;
    } cases[] = {{4096, 0, true}, {4096, 1, false}, {131072, 0, true}, {131072, 1, false}, {0, 300000, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.frameMax) + " " + std::to_string(c.overMax));
        ScriptedBroker peer;
        Connection client(&peer, Login("u", "p"), "/");
        peer.handshake(client, 0, c.frameMax);
        Channel channel(&client);
        peer.openOk(client, 1);
        peer.take();
        // a declaration whose arguments make it exactly the size wanted
        Table arguments;
        arguments.set("x", LongString(""));
        // Measures the frame with an empty padding string first. The string's length field has a
        // fixed width, so each further octet makes the frame one octet longer, and want - base
        // octets bring it to exactly want.
        uint64_t base = QueueDeclareFrame(1, "q", false, false, false, false, false, arguments).totalSize();
        uint64_t want = (c.frameMax ? c.frameMax : 0) + uint64_t(c.overMax);
        arguments.set("x", LongString(std::string(want - base, 'a')));
        ASSERT_EQ(QueueDeclareFrame(1, "q", false, false, false, false, false, arguments).totalSize(), want);
        std::string error;
        channel.declareQueue("q", 0, arguments).onError([&](const char *message) { error = message; });
        EXPECT_EQ(peer.take().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(error, c.sent ? "" : "Frame could not be sent");
    }
}

// Two limits are tried: the one the broker names, here 2, and with 0 the range of a 16 bit id, of
// which 0 is not used for channels. Ids are handed out upwards; after 65535 the search starts
// again from the bottom and skips those in use, so 5 comes first and then 7, as 6 is still open.
TEST_F(ConnectionTest, ChannelIdsFollowTheBrokersMaximumAndWrap)
{
    {
        ScriptedBroker peer;
        Connection client(&peer, Login("u", "p"), "/");
        peer.handshake(client, 2);
        Channel first(&client), second(&client);
        EXPECT_EQ(first.id(), 1);
        EXPECT_EQ(second.id(), 2);
        try
        {
            Channel third(&client);
            ADD_FAILURE() << "a third channel was opened";
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_STREQ(error.what(), "failed to open channel: max number of channels has been reached");
        }
    }
    open(0);
    std::vector<std::unique_ptr<Channel>> channels;
    // The counter is an int: a uint16_t would wrap to 0 after 65535 and the loop would not end.
    for (int i = 1; i <= 65535; ++i) channels.push_back(std::make_unique<Channel>(connection.get()));
    EXPECT_EQ(channels.front()->id(), 1);
    EXPECT_EQ(channels.back()->id(), 65535);
    EXPECT_THROW(Channel extra(connection.get()), std::runtime_error);
    // the broker closes channel 5 and channel 7: their ids are free again, in order after the wrap
    broker.feed(*connection, ChannelCloseFrame(5, 406, "gone", 0, 0));
    broker.feed(*connection, ChannelCloseFrame(7, 406, "gone", 0, 0));
    // The Channel objects for 5 and 7 still exist in the vector; it is the broker's close that has
    // freed the ids, not the end of the handles.
    Channel reused(connection.get());
    EXPECT_EQ(reused.id(), 5);
    Channel next(connection.get());
    EXPECT_EQ(next.id(), 7);
}

TEST_F(ConnectionTest, CloseWaitsUntilNoChannelWaitsForAReply)
{
    open();
    Channel channel(connection.get());
    broker.openOk(*connection, 1);
    std::string name;
    channel.declareQueue("q").onSuccess([&](const std::string &queue, uint32_t, uint32_t) { name = queue; });
    broker.take();
    EXPECT_TRUE(connection->close());
    EXPECT_FALSE(connection->close());
    EXPECT_FALSE(connection->usable());
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(connection->closing());

    broker.feed(*connection, QueueDeclareOKFrame(1, "q", 0, 0));
    EXPECT_EQ(name, "q");
    auto frames = broker.take();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].is(10, 50));
    EXPECT_EQ(frames[0].as<ConnectionCloseFrame>().code(), 0);
    EXPECT_EQ(frames[0].as<ConnectionCloseFrame>().text(), "shutdown");
    EXPECT_TRUE(connection->closing());

    broker.feed(*connection, ConnectionCloseOKFrame());
    EXPECT_TRUE(connection->closed());
    EXPECT_EQ(broker.events, (Events{"closed"}));
    EXPECT_EQ(broker.feed(*connection, HeartbeatFrame()), 0u);
    EXPECT_EQ(broker.events, (Events{"closed"}));
}

// The handshake still gets through after the request, since the close cannot go out until it is
// done. connection.close, 10.50, is the next frame after open-ok; heartbeats are refused before
// and after it.
TEST_F(ConnectionTest, AfterCloseOnlyTheCloseAndTheHandshakeMayBeSent)
{
    // a close requested during the handshake: the handshake goes on, the close follows open-ok
    EXPECT_TRUE(connection->close());
    EXPECT_FALSE(connection->heartbeat());
    EXPECT_THROW(Channel refused(connection.get()), std::runtime_error);
    broker.handshake(*connection);
    EXPECT_EQ(written(), (std::vector<std::string>{"1@0:10.11", "1@0:10.31", "1@0:10.40", "1@0:10.50"}));
    EXPECT_TRUE(connection->closing());
    EXPECT_FALSE(connection->heartbeat());
    EXPECT_FALSE(connection->close());
}

TEST_F(ConnectionTest, CloseAfterFailIsRefused)
{
    open();
    EXPECT_TRUE(connection->fail("lost"));
    EXPECT_FALSE(connection->fail("lost again"));
    EXPECT_FALSE(connection->close());
    EXPECT_TRUE(connection->closed());
    EXPECT_EQ(broker.feed(*connection, HeartbeatFrame()), 0u);
}

// Both rounds report in the same order: the waiting declare, then its channel, then the next
// channel, and the handler last. What differs is the frame sent back, close-ok in the first round
// and the requested connection.close in the second.
TEST_F(ConnectionTest, BrokerCloseIsAnsweredAndReportedToChannelsThenHandler)
{
    for (bool requested : {false, true})
    {
        SCOPED_TRACE(requested ? "close requested" : "no close requested");
        ScriptedBroker peer;
        Connection client(&peer, Login("u", "p"), "/");
        peer.handshake(client);
        Channel first(&client), second(&client);
        peer.openOk(client, 1);
        peer.openOk(client, 2);
        std::vector<std::string> order;
        first.onError([&](const char *message) { order.push_back(std::string("channel 1:") + message); });
        second.onError([&](const char *message) { order.push_back(std::string("channel 2:") + message); });
        first.declareQueue("q").onError(
            [&](const char *message) { order.push_back(std::string("declare:") + message); });
        peer.whenError = [&](Connection *, const char *message) { order.push_back(std::string("handler:") + message); };
        if (requested)
        {
            // The pending declare holds this close back, so its frame is not written yet and can
            // only show up after the broker's close has failed the declare.
            EXPECT_TRUE(client.close());
        }
        peer.take();

        peer.feed(client, ConnectionCloseFrame(320, "CONNECTION_FORCED - bye", 0, 0));
        auto frames = peer.take();
        if (requested)
        {
            // the close-ok is refused; the requested close goes out once no channel waits
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].is(10, 50));
        }
        else
        {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].is(10, 51));
        }
        const std::string text = "CONNECTION_FORCED - bye";
        EXPECT_EQ(order, (std::vector<std::string>{"declare:" + text, "channel 1:" + text, "channel 2:" + text,
                                                   "handler:" + text}));
        EXPECT_FALSE(first.usable());
        EXPECT_FALSE(second.usable());
        EXPECT_EQ(client.ready(), !requested);
    }
}

// Both channels are told once, although the first one's callback tries to add to the table of
// channels during the walk. The connection counts as failed before the callbacks run, so the
// constructor throws; the callback catches it, because the exception would otherwise leave through
// fail(). Three entries result, and a second fail() adds none.
TEST_F(ConnectionTest, FailReportsEveryChannelOnceAndEmptiesTheTable)
{
    open();
    std::vector<std::string> reports;
    std::unique_ptr<Channel> opened;
    Channel first(connection.get()), second(connection.get());
    first.onError([&](const char *message) {
        reports.push_back(std::string("1:") + message);
        // a callback that tries to open a new channel while the connection fails
        try
        {
            opened = std::make_unique<Channel>(connection.get());
        }
        catch (const std::runtime_error &)
        {
            reports.push_back("refused");
        }
    });
    second.onError([&](const char *message) { reports.push_back(std::string("2:") + message); });
    EXPECT_TRUE(connection->fail("connection lost"));
    EXPECT_EQ(reports, (std::vector<std::string>{"1:connection lost", "refused", "2:connection lost"}));
    EXPECT_FALSE(connection->fail("again"));
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_TRUE(broker.events.empty());
}

// The replacement is watched in the same way as the first channel. If the walk over the failed
// channels took in the new ones, it would report and replace them without end; it stops at the
// single channel that was open when the broker closed, hence one report.
TEST_F(ConnectionTest, ErrorFanOutEndsWhenACallbackOpensANewChannel)
{
    open();
    std::vector<std::unique_ptr<Channel>> opened;
    int reports = 0;
    std::function<void(Channel &)> watch = [&](Channel &channel) {
        channel.onError([&](const char *) {
            ++reports;
            // each failed channel is replaced at once; the new ones are not part of this failure
            opened.push_back(std::make_unique<Channel>(connection.get()));
            watch(*opened.back());
        });
    };
    Channel first(connection.get());
    watch(first);
    broker.feed(*connection, ConnectionCloseFrame(320, "forced", 0, 0));
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0]->usable());
    EXPECT_EQ(broker.events, (Events{"error:forced"}));
}

TEST_F(ConnectionTest, BlockedUnblockedAndHeartbeatReachTheHandler)
{
    open();
    broker.feed(*connection, ConnectionBlockFrame("low on memory"));
    broker.feed(*connection, ConnectionUnblockFrame());
    broker.feed(*connection, HeartbeatFrame());
    EXPECT_EQ(broker.events, (Events{"blocked:low on memory", "unblocked", "heartbeat"}));
}

// A transport reads several frames at once: after a callback failed the connection, the
// frames behind it in the same input reach nobody, a malformed one included.
TEST_F(ConnectionTest, FramesAfterAFailInsideACallbackAreNotProcessed)
{
    open();
    broker.whenHeartbeat = [](Connection *connection) { connection->fail("closed by the handler"); };
    // Only the first heartbeat may be seen. The second would add another entry, and the last
    // frame, which ends in cd where ce belongs, would add an error, so the log shows whether
    // parsing stopped.
    std::string input = ScriptedBroker::encode(HeartbeatFrame()) + ScriptedBroker::encode(HeartbeatFrame()) +
                        hex("08 0000 00000000 cd");
    broker.feed(*connection, input);
    EXPECT_EQ(broker.events, (Events{"heartbeat"}));
}

} // namespace
} // namespace Test
} // namespace AMQP

namespace AMQP
{
namespace Test
{
namespace
{

// The parse loop over hand-made octets, after a handshake with a frame maximum of 4096.
TEST(ConnectionParse, ConsumesWholeFramesAndReportsMalformedOnes)
{
    const std::string heartbeat = Golden::heartbeat();
    struct Case
    {
        const char *name;
        std::string octets;
        // Octets that parse() reports as used. Only whole frames count: two heartbeats and a part
        // give 2 * 8 = 16. A malformed frame is not consumed, while the good ones before it are,
        // so a heartbeat followed by a bad one gives 8.
        uint64_t consumed;
        // Octets the buffer has to hold before the next frame can be taken further. With less than
        // a header it is 7; with the header of a 100 octet payload it is 7 + 100 + 1 = 108.
        uint64_t expected; // after the call, when no error
        Events events;
    } cases[] = {
        {"empty", "", 0, 7, {}},
        {"five bytes", heartbeat.substr(0, 5), 0, 7, {}},
        {"header and part of the payload", hex("01 0001 00000064") + std::string(20, 'x'), 0, 108, {}},
        {"two frames and a part", heartbeat + heartbeat + heartbeat.substr(0, 3), 16, 7, {"heartbeat", "heartbeat"}},
        {"type 4 is a heartbeat", hex("04 0000 00000000 ce"), 8, 7, {"heartbeat"}},
        {"a heartbeat with a payload",
         hex("08 0000 00000003 616263 ce") + heartbeat,
         19,
         7,
         {"heartbeat", "heartbeat"}},
        {"payload at the maximum", hex("03 0009 00000ff8") + std::string(4088, 'b') + hex("ce"), 4096, 7, {}},
        {"payload past the maximum", hex("03 0009 00000ff9"), 0, 7, {"error:frame size exceeded"}},
        {"bad end marker after a good frame",
         heartbeat + hex("08 0000 00000000 cd"),
         8,
         7,
         {"heartbeat", "error:invalid end of frame marker"}},
        {"unknown frame type", hex("05 0000 00000000 ce"), 0, 7, {"error:unrecognized frame type 5"}},
        {"connection.secure",
         hex("01 0000 00000008 000a 0014 00000000 ce"),
         0,
         7,
         {"error:unimplemented frame type 1 class 10 method 20"}},
        {"channel.flow from the broker",
         hex("01 0001 00000005 0014 0014 01 ce"),
         0,
         7,
         {"error:unimplemented frame type 1 class 20 method 20"}},
        {"basic.recover-async",
         hex("01 0001 00000005 003c 0064 01 ce"),
         0,
         7,
         {"error:unimplemented frame type 1 class 60 method 100"}},
        {"exchange method 41",
         hex("01 0001 00000004 0028 0029 ce"),
         0,
         7,
         {"error:unrecognized exchange frame method 41"}},
        {"unknown method class",
         hex("01 0001 00000004 0063 0001 ce"),
         0,
         7,
         {"error:unrecognized method frame class 99"}},
        {"a payload longer than the arguments is skipped",
         hex("01 0000 00000007 000a 003d 000000 ce") + heartbeat,
         23,
         7,
         {"unblocked", "heartbeat"}},
        // the reason claims 9 octets: they lie in the next frame, which the reader must not reach
        {"an argument that runs past its frame",
         hex("01 0000 00000006 000a 003c 09 61 ce") + heartbeat,
         0,
         7,
         {"error:frame out of range"}},
        {"connection.close on channel 3",
         hex("01 0003 0000000d 000a 0032 0140 02 6f6b 0000 0000 ce"),
         21,
         7,
         {"error:ok"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedBroker broker;
        Connection connection(&broker, Login("u", "p"), "/");
        broker.handshake(connection, 0, 4096);
        broker.take();
        broker.events.clear();
        StringBuffer buffer(c.octets);
        EXPECT_EQ(connection.parse(buffer), c.consumed);
        EXPECT_EQ(broker.events, c.events);
        // rfind with position 0 looks only at the start, so this asks whether the last event is
        // something other than an error. After an error expected() is not checked, and that leaves
        // out the row of connection.close too, whose event reads error:ok.
        if (c.events.empty() || c.events.back().rfind("error:", 0) != 0)
        {
            EXPECT_EQ(connection.expected(), c.expected);
        }
    }
}

// The connection has no channel 9. The broker still gets its close-ok, 20.41 on the same channel,
// but there is nobody to tell, so no event comes up and the connection stays ready.
TEST(ConnectionParse, ChannelCloseForAnUnknownChannelIsAnsweredAndNothingElse)
{
    ScriptedBroker broker;
    Connection connection(&broker, Login("u", "p"), "/");
    broker.handshake(connection);
    broker.take();
    broker.events.clear();
    broker.feed(connection, ChannelCloseFrame(9, 404, "NOT_FOUND", 50, 10));
    auto frames = broker.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].octets, hex("01 0009 00000004 0014 0029 ce"));
    EXPECT_TRUE(broker.events.empty());
    EXPECT_TRUE(connection.ready());
}

// With the maximum set to 0 the size check does not apply and the size field can take its largest
// value. The sum with the 8 octets of framing has to be made in 64 bits, giving 4294967303; in 32
// bits it would wrap to 7, the size of a bare header.
TEST(ConnectionParse, NoFrameMaximumAcceptsAnySizeWithoutOverflow)
{
    ScriptedBroker broker;
    Connection connection(&broker, Login("u", "p"), "/");
    broker.handshake(connection, 0, 0);
    StringBuffer header(hex("03 0001 ffffffff"));
    EXPECT_EQ(connection.parse(header), 0u);
    EXPECT_EQ(connection.expected(), uint64_t(0xffffffff) + 8);
    EXPECT_EQ(broker.events, (Events{"properties", "negotiate:0", "ready"}));
}

// The same conversation fed whole, byte by byte and split at every offset
// gives the same output and the same events.
TEST(ConnectionParse, SplitFeedingGivesTheSameConversation)
{
    // The replies are in the script before the client has asked for them. This works because the
    // channel made in whenReady has id 1 and sends its open and its declare as the frames before
    // each reply are handled, so the reply finds its request waiting.
    std::string script = startBytes + tuneBytes + openOkBytes;
    script += Golden::channelOpenOk();
    script += ScriptedBroker::encode(QueueDeclareOKFrame(1, "server-named", 3, 1));
    script += ScriptedBroker::encode(HeartbeatFrame());
    script += ScriptedBroker::encode(ChannelCloseFrame(1, 406, "PRECONDITION_FAILED", 50, 10));

    // Feeds the script in pieces and returns all octets written and all events. cuts holds rising
    // offsets into the script: none gives one piece, {i} gives two, and the offsets 1 to size - 1
    // give pieces of one octet each.
    auto run = [&](const std::vector<size_t> &cuts) {
        ScriptedBroker broker;
        Connection connection(&broker, Login("u", "p"), "/");
        broker.whenReady = [&](Connection *c) {
            auto channel = std::make_shared<Channel>(c);
            channel->declareQueue("").onSuccess(
                [&broker](const std::string &name, uint32_t messages, uint32_t consumers) {
                    broker.events.push_back(name + " " + std::to_string(messages) + " " + std::to_string(consumers));
                });
            channel->onError([&broker](const char *message) { broker.events.push_back(message); });
            // kept alive by the connection's table while it is open
        };
        size_t from = 0;
        for (size_t cut : cuts)
        {
            broker.feed(connection, script.substr(from, cut - from));
            from = cut;
        }
        broker.feed(connection, script.substr(from));
        return std::make_pair(broker.written, broker.events);
    };
    auto whole = run({});
    EXPECT_EQ(whole.second,
              (Events{"properties", "negotiate:60", "ready", "server-named 3 1", "heartbeat", "PRECONDITION_FAILED"}));
    std::vector<size_t> bytes;
    for (size_t i = 1; i < script.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(run(bytes), whole);
    for (size_t i = 1; i < script.size(); ++i) EXPECT_EQ(run({i}), whole) << "split at " << i;
}

// A handler that destroys the connection in any callback: parse returns what
// it consumed so far and nothing touches the destroyed connection (ASan).
TEST(ConnectionReentrancy, DestroyedInsideEachHandlerCallback)
{
    using Kill = std::function<void(Connection *)>;
    const std::string heartbeat = ScriptedBroker::encode(HeartbeatFrame());
    struct Case
    {
        const char *name;
        // Puts kill into the one hook of the broker under test. The error hook passes a message as
        // well, so kill is wrapped there.
        std::function<void(ScriptedBroker &, Kill)> arm;
        std::string octets; // fed after arming, followed by a heartbeat that must stay unhandled
        bool handshaken;
        bool malformed; // the frame is refused: nothing is consumed
    } cases[] = {
        {"onProperties", [](ScriptedBroker &b, Kill kill) { b.whenProperties = kill; }, startBytes, false, false},
        {"onNegotiate", [](ScriptedBroker &b, Kill kill) { b.whenNegotiate = kill; }, startBytes + tuneBytes, false,
         false},
        {"onReady", [](ScriptedBroker &b, Kill kill) { b.whenReady = kill; }, startBytes + tuneBytes + openOkBytes,
         false, false},
        {"onError for a protocol error",
         [](ScriptedBroker &b, Kill kill) { b.whenError = [kill](Connection *c, const char *) { kill(c); }; },
         hex("05 0000 00000000 ce"), true, true},
        {"onError for connection.close",
         [](ScriptedBroker &b, Kill kill) { b.whenError = [kill](Connection *c, const char *) { kill(c); }; },
         ScriptedBroker::encode(ConnectionCloseFrame(320, "forced", 0, 0)), true, false},
        {"onClosed", [](ScriptedBroker &b, Kill kill) { b.whenClosed = kill; },
         ScriptedBroker::encode(ConnectionCloseOKFrame()), true, false},
        {"onBlocked", [](ScriptedBroker &b, Kill kill) { b.whenBlocked = kill; },
         ScriptedBroker::encode(ConnectionBlockFrame("full")), true, false},
        {"onHeartbeat", [](ScriptedBroker &b, Kill kill) { b.whenHeartbeat = kill; }, heartbeat, true, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedBroker broker;
        auto connection = std::make_unique<Connection>(&broker, Login("u", "p"), "/");
        // Done before arm, so the callbacks of this handshake do not destroy the connection.
        if (c.handshaken) broker.handshake(*connection);
        // frames waiting in the queues, and a channel with callbacks
        auto channel = std::make_unique<Channel>(connection.get());
        channel->declareQueue("q").onError([](const char *) {});
        channel->onError([](const char *) {});
        connection->heartbeat();
        size_t before = broker.written.size();
        int destroyed = 0;
        c.arm(broker, [&](Connection *victim) {
            EXPECT_EQ(victim, connection.get());
            connection.reset();
            ++destroyed;
        });
        std::string octets = c.octets + heartbeat;
        StringBuffer buffer(octets);
        // parse runs on a plain pointer, as the unique_ptr is reset while the call is still
        // running.
        Connection *raw = connection.get();
        // The frame whose callback destroyed the connection counts as consumed, the heartbeat
        // behind it does not. A refused frame is not counted, so there the result is 0.
        EXPECT_EQ(raw->parse(buffer), c.malformed ? 0u : c.octets.size());
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(std::count(broker.events.begin(), broker.events.end(), "heartbeat"), c.octets == heartbeat ? 1 : 0);
        // what was queued before the destruction never went out
        if (!c.handshaken)
        {
            EXPECT_EQ(broker.written.find(heartbeat, before), std::string::npos);
        }
        // The channel handle goes after its connection here, which has to work as well: it must
        // not reach back into the destroyed connection.
        channel.reset();
    }
}

// The frames queued before open-ok are written one by one; a handler that
// destroys the connection while taking one gets no more of them.
TEST(ConnectionReentrancy, DestroyedWhileTheQueueIsWritten)
{
    ScriptedBroker broker;
    auto connection = std::make_unique<Connection>(&broker, Login("u", "p"), "/");
    connection->heartbeat();
    connection->heartbeat();
    connection->heartbeat();
    const std::string heartbeat = ScriptedBroker::encode(HeartbeatFrame());
    broker.feed(*connection, startBytes + tuneBytes);
    // start and tune do not release the queue, so the three heartbeats still wait when the hook is
    // set. The first data written after that is the first of them, sent once open-ok has been
    // handled.
    broker.whenData = [&](Connection *) {
        broker.whenData = nullptr;
        connection.reset();
    };
    std::string octets = openOkBytes + heartbeat;
    StringBuffer buffer(octets);
    // open-ok is consumed although the connection went while it was being handled; the heartbeat
    // behind it is left in the buffer.
    EXPECT_EQ(connection->parse(buffer), openOkBytes.size());
    EXPECT_FALSE(connection);
    size_t first = broker.written.find(heartbeat);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(broker.written.find(heartbeat, first + 1), std::string::npos);
    EXPECT_EQ(broker.events, (Events{"properties", "negotiate:60", "ready"}));
}

} // namespace
} // namespace Test
} // namespace AMQP
