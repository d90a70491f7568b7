// Channels against the scripted broker: the frame and option bits of every
// operation, the one-synchronous-request-at-a-time order, completion and
// failure of results, publishing, and channels, connections and results
// destroyed inside their own callbacks.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/deferredcancel.h"
#include "amqp/deferredconfirm.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredqueue.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/frames/allframes.h"
#include "amqp/login.h"
#include "amqp/stringfield.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/support/scriptedbroker.h"
#include "amqp/tests/vectors.h"

namespace AMQP
{
namespace Test
{
namespace
{

using Log = std::vector<std::string>;

// A connection after the handshake with one open channel, the log emptied.
class ChannelTest : public ::testing::Test
{
public:
    // Tests use channel id 1 as a literal, which relies on this channel being the first one opened
    // on a new connection.
    explicit ChannelTest(uint32_t frameMax = 4096) { reopen(frameMax); }

    // Can be called again within a test to start from a clean state. The channel goes first,
    // because dropping a handle may write a close frame through its connection. The broker is a
    // plain member, so reset() is its own method and the object stays at the address the new
    // connection is given.
    void reopen(uint32_t frameMax)
    {
        channel.reset();
        connection.reset();
        broker.reset();
        connection = std::make_unique<Connection>(&broker, Login("u", "p"), "/");
        broker.handshake(*connection, 0, frameMax);
        channel = std::make_unique<Channel>(connection.get());
        broker.openOk(*connection, channel->id());
        // Discards the frames of the handshake and of the channel opening, so the first written()
        // in a test lists just what the test itself caused.
        broker.take();
        broker.events.clear();
    }

    // Takes the frames out of the broker and turns each into a short name: the type, then class
    // and method for type 1, or the payload size for type 3. A published body of 5000 octets reads
    // "1:60.40", "2", "3:4088", "3:912". Since the frames are taken, a second call lists just what
    // was sent in between.
    std::vector<std::string> written()
    {
        std::vector<std::string> names;
        for (auto &frame : broker.take())
        {
            std::string name = std::to_string(frame.type);
            if (frame.type == 1) name += ":" + std::to_string(frame.classID) + "." + std::to_string(frame.methodID);
            if (frame.type == 3) name += ":" + std::to_string(frame.payload.size());
            names.push_back(name);
        }
        return names;
    }

    void feed(const Frame &frame) { broker.feed(*connection, frame); }

    // The order of these three members matters: they are destroyed in reverse, so the channel goes
    // before its connection and the connection before the broker it points to.
    ScriptedBroker broker;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Channel> channel;
};

// Runs each operation on a new channel and compares the octets sent with a frame built directly
// from its class. A flag mapped to the wrong option bit, or two swapped arguments, changes the
// octets and fails the named case.
TEST_F(ChannelTest, EveryOperationWritesItsFrameWithTheOptionBits)
{
    Table arguments;
    arguments.set("x-max-length", Long(10));
    // Some rows pin down differences between call and frame. The exchange bindings take source
    // then target, while the frame takes target then source. A prefetch count of 65535 is the same
    // 16 bits as -1. A reject with the multiple flag goes out as a nack, which has a bit for it.
    // Flags an operation does not support, such as nowait on a queue declaration or requeue on an
    // ack, leave the frame unchanged.
    struct Case
    {
        const char *name;
        std::function<void(Channel &)> operation;
        std::string expected;
    } cases[] = {
        {"pause", [](Channel &c) { c.pause(); }, ScriptedBroker::encode(ChannelFlowFrame(1, false))},
        {"resume", [](Channel &c) { c.resume(); }, ScriptedBroker::encode(ChannelFlowFrame(1, true))},
        {"confirmSelect", [](Channel &c) { c.confirmSelect(); }, ScriptedBroker::encode(ConfirmSelectFrame(1, false))},
        {"startTransaction", [](Channel &c) { c.startTransaction(); },
         ScriptedBroker::encode(TransactionSelectFrame(1))},
        {"commitTransaction", [](Channel &c) { c.commitTransaction(); },
         ScriptedBroker::encode(TransactionCommitFrame(1))},
        {"rollbackTransaction", [](Channel &c) { c.rollbackTransaction(); },
         ScriptedBroker::encode(TransactionRollbackFrame(1))},
        {"declareExchange plain", [](Channel &c) { c.declareExchange("ex", direct); },
         ScriptedBroker::encode(ExchangeDeclareFrame(1, "ex", "direct", false, false, false, false, false, Table()))},
        {"declareExchange every flag",
         [&](Channel &c) {
             // The flags are combined with the table captured by reference, so the operation and
             // the expected frame are built from the same arguments.
             c.declareExchange("ex", topic, passive | durable | autodelete | internal | nowait, arguments);
         },
         ScriptedBroker::encode(ExchangeDeclareFrame(1, "ex", "topic", true, true, true, true, true, arguments))},
        {"declareExchange durable only", [](Channel &c) { c.declareExchange("ex", fanout, durable); },
         ScriptedBroker::encode(ExchangeDeclareFrame(1, "ex", "fanout", false, true, false, false, false, Table()))},
        {"declareExchange headers", [](Channel &c) { c.declareExchange("ex", headers, autodelete); },
         ScriptedBroker::encode(ExchangeDeclareFrame(1, "ex", "headers", false, false, true, false, false, Table()))},
        {"declareExchange consistent hash", [](Channel &c) { c.declareExchange("ex", consistent_hash, internal); },
         ScriptedBroker::encode(
             ExchangeDeclareFrame(1, "ex", "x-consistent-hash", false, false, false, true, false, Table()))},
        {"declareExchange deduplication", [](Channel &c) { c.declareExchange("ex", message_deduplication, passive); },
         ScriptedBroker::encode(
             ExchangeDeclareFrame(1, "ex", "x-message-deduplication", true, false, false, false, false, Table()))},
        {"declareExchange unknown type", [](Channel &c) { c.declareExchange("ex", ExchangeType(7)); },
         ScriptedBroker::encode(ExchangeDeclareFrame(1, "ex", "", false, false, false, false, false, Table()))},
        {"bindExchange", [&](Channel &c) { c.bindExchange("src", "dst", "key", arguments); },
         ScriptedBroker::encode(ExchangeBindFrame(1, "dst", "src", "key", false, arguments))},
        {"unbindExchange", [&](Channel &c) { c.unbindExchange("src", "dst", "key", arguments); },
         ScriptedBroker::encode(ExchangeUnbindFrame(1, "dst", "src", "key", false, arguments))},
        {"removeExchange", [](Channel &c) { c.removeExchange("ex"); },
         ScriptedBroker::encode(ExchangeDeleteFrame(1, "ex", false, false))},
        {"removeExchange ifunused, nowait ignored", [](Channel &c) { c.removeExchange("ex", ifunused | nowait); },
         ScriptedBroker::encode(ExchangeDeleteFrame(1, "ex", true, false))},
        {"declareQueue plain", [](Channel &c) { c.declareQueue("q"); },
         ScriptedBroker::encode(QueueDeclareFrame(1, "q", false, false, false, false, false, Table()))},
        {"declareQueue every flag",
         [&](Channel &c) { c.declareQueue("q", passive | durable | exclusive | autodelete | nowait, arguments); },
         ScriptedBroker::encode(QueueDeclareFrame(1, "q", true, true, true, true, false, arguments))},
        {"declareQueue exclusive", [](Channel &c) { c.declareQueue("", exclusive); },
         ScriptedBroker::encode(QueueDeclareFrame(1, "", false, false, true, false, false, Table()))},
        {"declareQueue autodelete", [](Channel &c) { c.declareQueue("q", autodelete); },
         ScriptedBroker::encode(QueueDeclareFrame(1, "q", false, false, false, true, false, Table()))},
        {"bindQueue", [&](Channel &c) { c.bindQueue("ex", "q", "key", arguments); },
         ScriptedBroker::encode(QueueBindFrame(1, "q", "ex", "key", false, arguments))},
        {"unbindQueue", [&](Channel &c) { c.unbindQueue("ex", "q", "key", arguments); },
         ScriptedBroker::encode(QueueUnbindFrame(1, "q", "ex", "key", arguments))},
        {"purgeQueue", [](Channel &c) { c.purgeQueue("q"); }, ScriptedBroker::encode(QueuePurgeFrame(1, "q", false))},
        {"removeQueue", [](Channel &c) { c.removeQueue("q"); },
         ScriptedBroker::encode(QueueDeleteFrame(1, "q", false, false, false))},
        {"removeQueue ifunused", [](Channel &c) { c.removeQueue("q", ifunused); },
         ScriptedBroker::encode(QueueDeleteFrame(1, "q", true, false, false))},
        {"removeQueue ifempty", [](Channel &c) { c.removeQueue("q", ifempty | nowait); },
         ScriptedBroker::encode(QueueDeleteFrame(1, "q", false, true, false))},
        {"setQos", [](Channel &c) { c.setQos(100); }, ScriptedBroker::encode(BasicQosFrame(1, 100, false))},
        {"setQos global", [](Channel &c) { c.setQos(65535, true); },
         ScriptedBroker::encode(BasicQosFrame(1, -1, true))},
        {"cancel", [](Channel &c) { c.cancel("tag"); }, ScriptedBroker::encode(BasicCancelFrame(1, "tag", false))},
        {"recover", [](Channel &c) { c.recover(); }, ScriptedBroker::encode(BasicRecoverFrame(1, false))},
        {"recover requeue", [](Channel &c) { c.recover(requeue); }, ScriptedBroker::encode(BasicRecoverFrame(1, true))},
        {"ack", [](Channel &c) { c.ack(7); }, ScriptedBroker::encode(BasicAckFrame(1, 7, false))},
        {"ack multiple", [](Channel &c) { c.ack(7, multiple | requeue); },
         ScriptedBroker::encode(BasicAckFrame(1, 7, true))},
        {"reject", [](Channel &c) { c.reject(7); }, ScriptedBroker::encode(BasicRejectFrame(1, 7, false))},
        {"reject requeue", [](Channel &c) { c.reject(7, requeue); },
         ScriptedBroker::encode(BasicRejectFrame(1, 7, true))},
        {"reject multiple", [](Channel &c) { c.reject(7, multiple); },
         ScriptedBroker::encode(BasicNackFrame(1, 7, true, false))},
        {"reject multiple requeue", [](Channel &c) { c.reject(7, multiple | requeue); },
         ScriptedBroker::encode(BasicNackFrame(1, 7, true, true))},
        {"close", [](Channel &c) { c.close(); }, ScriptedBroker::encode(ChannelCloseFrame(1, 0, "", 0, 0))},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new connection for each case is required: most of these requests wait for a reply that
        // is not fed here, and such a request would hold back the frame of the next case. It also
        // brings the channel id back to 1, as in the expected frames.
        reopen(4096);
        c.operation(*channel);
        auto frames = broker.take();
        // Fatal on purpose, because the next line indexes the first frame.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(toHex(frames[0].octets), toHex(c.expected));
    }
}

// Hand-written octets for the frames whose layout the table above takes from the frame classes.
TEST_F(ChannelTest, GoldenOctetsOfAckRejectAndPublish)
{
    // None of these three calls waits for a reply, so all five frames are there at once: one for
    // the ack, one for the reject and three for the publish.
    channel->ack(1);
    channel->reject(0x0102030405060708, requeue);
    std::string body = "hi";
    channel->publish("ex", "rk", Envelope(body.data(), body.size()), mandatory);
    auto frames = broker.take();
    ASSERT_EQ(frames.size(), 5u);
    // The size 0d is 13: class 60 and method 80 at two octets each, the tag at eight and one octet
    // of option bits.
    EXPECT_EQ(toHex(frames[0].octets), toHex(hex("01 0001 0000000d 003c 0050 0000000000000001 00 ce")));
    EXPECT_EQ(toHex(frames[1].octets), toHex(hex("01 0001 0000000d 003c 005a 0102030405060708 01 ce")));
    // The payload is again 13 octets: four for class and method, two reserved, three for each name
    // with its length octet, and one for the bits, where mandatory is the lowest.
    EXPECT_EQ(toHex(frames[2].octets), toHex(hex("01 0001 0000000d 003c 0028 0000 02 6578 02 726b 01 ce")));
    // The content header is 14 octets: class and weight at two each, the body size of 2 at eight,
    // and two octets of property flags, all clear as no property was set.
    EXPECT_EQ(toHex(frames[3].octets), toHex(hex("02 0001 0000000e 003c 0000 0000000000000002 0000 ce")));
    EXPECT_EQ(toHex(frames[4].octets), toHex(hex("03 0001 00000002 6869 ce")));
}

TEST_F(ChannelTest, FramesBeforeOpenOkWaitAndGoOutOneSynchronousRequestAtATime)
{
    // Constructing the channel sends its open request at once. Until the broker answers, the
    // operations below are accepted but held back in order.
    Channel second(connection.get());
    Log log;
    second.setQos(10).onSuccess([&] { log.push_back("qos"); });
    second.declareQueue("q").onSuccess(
        [&](const std::string &name, uint32_t, uint32_t) { log.push_back("declare " + name); });
    std::string body(5000, 'x');
    // A publish reports true when it is queued as well as when it is sent. The 5000 octets are cut
    // later into 4096 - 8 = 4088 and the remaining 912.
    EXPECT_TRUE(second.publish("", "q", Envelope(body.data(), body.size())));
    second.bindQueue("ex", "q", "key").onSuccess([&] { log.push_back("bind"); });
    EXPECT_EQ(written(), (std::vector<std::string>{"1:20.10"}));

    broker.openOk(*connection, 2);
    // The open-ok releases the first waiting request and no more: setQos expects a reply, so the
    // queue declaration stays behind it until the next feed.
    EXPECT_EQ(written(), (std::vector<std::string>{"1:60.10"}));
    feed(BasicQosOKFrame(2));
    EXPECT_EQ(written(), (std::vector<std::string>{"1:50.10"}));
    // the reply lets the waiting frames through before its callback runs
    broker.whenReady = nullptr;
    feed(QueueDeclareOKFrame(2, "q", 0, 0));
    // A publish has no reply to wait for, so its four frames leave together and the bind right
    // after them. The bind is synchronous again, but nothing is left behind it.
    EXPECT_EQ(written(), (std::vector<std::string>{"1:60.40", "2", "3:4088", "3:912", "1:50.20"}));
    feed(QueueBindOKFrame(2));
    EXPECT_EQ(log, (Log{"qos", "declare q", "bind"}));
    EXPECT_TRUE(written().empty());
}

// Runs four kinds of failure through the same checks. In each, one request has been sent and a
// second still waits behind it, so the test sees how both are told and in which order.
TEST_F(ChannelTest, ErrorsReachThePendingResultsThenTheChannelByCause)
{
    struct Case
    {
        const char *name;
        std::function<void(ChannelTest &)> cause;
        std::string text;
        // Null means that the connection's handler must stay silent: a channel closed by the
        // broker concerns that channel alone, and fail() does not report back to the handler
        // either.
        const char *handler; // what the connection's handler hears, if anything
    } cases[] = {
        {"broker closes the channel",
         [](ChannelTest &t) { t.feed(ChannelCloseFrame(1, 406, "PRECONDITION_FAILED - nope", 50, 10)); },
         "PRECONDITION_FAILED - nope", nullptr},
        {"broker closes the connection",
         [](ChannelTest &t) { t.feed(ConnectionCloseFrame(320, "CONNECTION_FORCED", 0, 0)); }, "CONNECTION_FORCED",
         "error:CONNECTION_FORCED"},
        {"protocol error", [](ChannelTest &t) { t.broker.feed(*t.connection, hex("05 0000 00000000 ce")); },
         "unrecognized frame type 5", "error:unrecognized frame type 5"},
        {"transport failure", [](ChannelTest &t) { t.connection->fail("connection lost"); }, "connection lost",
         nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        reopen(4096);
        Log log;
        channel->onError([&](const char *message) { log.push_back(std::string("channel:") + message); });
        // This request has been sent and waits for its reply; the removal below is queued behind
        // it.
        channel->declareQueue("a")
            .onError([&](const char *message) { log.push_back(std::string("a:") + message); })
            .onFinalize([&] { log.push_back("a finalized"); });
        channel->removeQueue("b").onError([&](const char *message) { log.push_back(std::string("b:") + message); });
        c.cause(*this);
        // The oldest result gets the real cause, and its finalizer runs before the next result is
        // told. Later ones get the general text. The channel's own callback comes last, with the
        // cause again.
        EXPECT_EQ(log, (Log{"a:" + c.text, "a finalized", "b:Channel is in error state", "channel:" + c.text}));
        EXPECT_FALSE(channel->usable());
        EXPECT_TRUE(channel->closed());
        // Compares the whole event list, so an unexpected extra event fails the case as much as a
        // missing one.
        EXPECT_EQ(broker.events, c.handler ? Log{c.handler} : Log{});
        // the channel left its connection
        std::string late;
        // A callback installed on a channel that has already failed runs within this call, with a
        // text describing the present state and not the original cause.
        channel->onError([&](const char *message) { late = message; });
        EXPECT_EQ(late, "Channel is not linked to a connection");
        // A request made now gives a result that converts to false, although the channel object
        // itself can still be used.
        EXPECT_FALSE(channel->declareQueue("c"));
    }
}

TEST_F(ChannelTest, OwnCloseCompletesAndFailsLaterRequestsWithoutTheChannelCallback)
{
    Log log;
    channel->onError([&](const char *message) { log.push_back(std::string("channel:") + message); });
    // The close is a synchronous request like the others. From here on the channel counts as
    // closing, and later requests line up behind it.
    channel->close().onSuccess([&] { log.push_back("closed"); });
    EXPECT_TRUE(channel->closing());
    // This result is still true: the request was accepted into the queue and fails when the close
    // completes. Just the close frame has been written so far.
    auto &later = channel->declareQueue("q");
    EXPECT_TRUE(later);
    later.onError([&](const char *message) { log.push_back(std::string("later:") + message); });
    channel->purgeQueue("q").onError([&](const char *message) { log.push_back(std::string("purge:") + message); });
    EXPECT_EQ(written(), (std::vector<std::string>{"1:20.40"}));

    // a second close fails at once
    auto &again = channel->close();
    EXPECT_FALSE(again);
    // A result that failed at creation calls its error callback as soon as one is set, so this
    // entry comes first in the log.
    again.onError([&](const char *message) { log.push_back(std::string("again:") + message); });
    std::string immediate;
    // Setting a callback on a closing channel runs it at once and replaces the one set at the top.
    // The line after next puts a logging callback back, so that any further call would show up in
    // the log.
    channel->onError([&](const char *message) { immediate = message; });
    EXPECT_EQ(immediate, "Channel is closing down");
    channel->onError([&](const char *message) { log.push_back(std::string("channel:") + message); });

    // One close-ok settles all that is open: the close succeeds, the first waiting request is told
    // that the channel has been closed, and the one after it gets the general error text.
    feed(ChannelCloseOKFrame(1));
    // the callback set while closing heard of it at once, and hears nothing of the close-ok
    EXPECT_EQ(log, (Log{"again:Frame could not be sent", "channel:Channel is closing down", "closed",
                        "later:Channel has been closed", "purge:Channel is in error state"}));
    EXPECT_TRUE(channel->closed());
    // The requests that were waiting are dropped and not sent after the close.
    EXPECT_TRUE(written().empty());
}

TEST_F(ChannelTest, ClosingChannelRefusesPublishAckAndReject)
{
    channel->close();
    // Removes the close frame, so the empty list at the end shows that the four refused calls
    // wrote nothing.
    broker.take();
    std::string body = "x";
    EXPECT_FALSE(channel->publish("", "q", Envelope(body.data(), body.size())));
    EXPECT_FALSE(channel->ack(1));
    EXPECT_FALSE(channel->reject(1));
    // With the multiple flag a reject is sent as a different frame, so this variant is checked
    // separately.
    EXPECT_FALSE(channel->reject(1, multiple));
    EXPECT_TRUE(written().empty());
}

TEST_F(ChannelTest, DroppingTheHandleClosesTheChannel)
{
    bool finalized = false;
    // The result is not tied to the handle: its finalizer must still run after the handle is gone,
    // when the close-ok arrives.
    channel->close().onFinalize([&] { finalized = true; });
    // the handle's own close is refused: the one above is under way
    channel.reset();
    // One close frame and not two shows that dropping the handle did not send another.
    EXPECT_EQ(written(), (std::vector<std::string>{"1:20.40"}));
    EXPECT_FALSE(finalized);
    feed(ChannelCloseOKFrame(1));
    EXPECT_TRUE(finalized);

    // Stays open while its neighbour is dropped, to show that the connection and the other channel
    // go on working.
    Channel second(connection.get());
    broker.openOk(*connection, second.id());
    broker.take();
    bool succeeded = false;
    {
        // Nothing closes this channel explicitly; leaving the scope does, which is where the 20.40
        // frame below comes from. The id 3 in the fed close-ok is the one this channel got.
        Channel dropped(connection.get());
        broker.openOk(*connection, dropped.id());
    }
    EXPECT_EQ(written(), (std::vector<std::string>{"1:20.10", "1:20.40"}));
    feed(ChannelCloseOKFrame(3));
    // Made after the other channel has gone, this request shows that replies still find the right
    // channel.
    second.declareQueue("q").onSuccess([&] { succeeded = true; });
    feed(QueueDeclareOKFrame(second.id(), "q", 0, 0));
    EXPECT_TRUE(succeeded);
}

TEST_F(ChannelTest, TypedCallbacksReplaceThePlainOne)
{
    Log log;
    // One result keeps a single success callback, whatever its form. The second call replaces the
    // first, so "plain typed" must be absent from the log.
    channel->declareQueue("typed")
        .onSuccess([&] { log.push_back("plain typed"); })
        .onSuccess([&](const std::string &name, uint32_t messages, uint32_t consumers) {
            log.push_back(name + " " + std::to_string(messages) + " " + std::to_string(consumers));
        });
    feed(QueueDeclareOKFrame(1, "typed", 5, 2));
    // The plain form also works on a reply that carries data; the values are then not passed on.
    channel->declareQueue("plain").onSuccess([&] { log.push_back("plain"); });
    feed(QueueDeclareOKFrame(1, "plain", 0, 0));
    channel->removeQueue("q").onSuccess([&](uint32_t count) { log.push_back("deleted " + std::to_string(count)); });
    feed(QueueDeleteOKFrame(1, 12));
    channel->purgeQueue("q").onSuccess([&](uint32_t count) { log.push_back("purged " + std::to_string(count)); });
    feed(QueuePurgeOKFrame(1, 3));
    channel->cancel("ctag").onSuccess([&](const std::string &tag) { log.push_back("cancelled " + tag); });
    feed(BasicCancelOKFrame(1, "ctag"));
    channel->cancel("other").onSuccess([&] { log.push_back("cancelled plain"); });
    feed(BasicCancelOKFrame(1, "other"));
    EXPECT_EQ(log, (Log{"typed 5 2", "plain", "deleted 12", "purged 3", "cancelled ctag", "cancelled plain"}));
}

TEST_F(ChannelTest, EachReplyCompletesTheResultItAnswers)
{
    Log log;
    // Makes a callback that appends a fixed name. It keeps a reference to the log and a copy of
    // the pointer to a string literal, so it stays valid after this helper returns.
    auto note = [&](const char *name) { return [&log, name] { log.push_back(name); }; };
    // All twelve requests are made before any reply is fed. Most wait in the channel, and each
    // reply both completes the oldest result and lets the queue move on.
    channel->pause().onSuccess(note("flow"));
    channel->declareExchange("ex").onSuccess(note("exchange"));
    channel->bindExchange("a", "b", "k").onSuccess(note("bind exchange"));
    channel->unbindExchange("a", "b", "k").onSuccess(note("unbind exchange"));
    channel->removeExchange("ex").onSuccess(note("remove exchange"));
    channel->bindQueue("ex", "q", "k").onSuccess(note("bind queue"));
    channel->unbindQueue("ex", "q", "k").onSuccess(note("unbind queue"));
    channel->setQos(1).onSuccess(note("qos"));
    channel->recover().onSuccess(note("recover"));
    channel->startTransaction().onSuccess(note("tx select"));
    channel->commitTransaction().onSuccess(note("tx commit"));
    channel->rollbackTransaction().onSuccess(note("tx rollback"));
    // Replies come in the order of the requests. Results are matched by position, so a result that
    // took the wrong reply would change the order in the log.
    feed(ChannelFlowOKFrame(1, false));
    feed(ExchangeDeclareOKFrame(1));
    feed(ExchangeBindOKFrame(1));
    feed(ExchangeUnbindOKFrame(1));
    feed(ExchangeDeleteOKFrame(1));
    feed(QueueBindOKFrame(1));
    feed(QueueUnbindOKFrame(1));
    feed(BasicQosOKFrame(1));
    feed(BasicRecoverOKFrame(1));
    feed(TransactionSelectOKFrame(1));
    feed(TransactionCommitOKFrame(1));
    feed(TransactionRollbackOKFrame(1));
    EXPECT_EQ(log, (Log{"flow", "exchange", "bind exchange", "unbind exchange", "remove exchange", "bind queue",
                        "unbind queue", "qos", "recover", "tx select", "tx commit", "tx rollback"}));
    // recover is not synchronous: the next request went out at once
    feed(QueueDeclareOKFrame(1, "unasked", 0, 0));
    // A reply that no request asked for is dropped without an error being reported to the
    // connection's handler.
    EXPECT_TRUE(broker.events.empty());
}

// A result that expects no reply (failed at creation, or sent with no-wait)
// never takes the reply meant for the next one, and an error callback fires
// at most once.
TEST_F(ChannelTest, ResultsWithoutAReplyDoNotTakeTheNextReply)
{
    Log log;
    Table big;
    // The 5000-octet value alone makes the declaration larger than the frame maximum of 4096, so
    // the request cannot be sent.
    big.set("x", LongString(std::string(5000, 'a')));
    auto &failed = channel->declareQueue("too big", 0, big);
    EXPECT_FALSE(failed);
    // The result has failed before the callbacks are attached. The success callback is therefore
    // not used, and the error callback runs as soon as it is set.
    failed.onSuccess([&] { log.push_back("too big succeeded"); }).onError([&](const char *message) {
        log.push_back(std::string("too big:") + message);
    });
    // With nowait the broker sends no answer, so this result succeeds by itself and does not hold
    // back the declaration that follows. Both frames are out before any reply is fed.
    channel->declareExchange("quiet", fanout, nowait).onSuccess([&] { log.push_back("quiet"); });
    channel->declareQueue("real").onSuccess(
        [&](const std::string &name, uint32_t, uint32_t) { log.push_back("declared " + name); });
    EXPECT_EQ(written(), (std::vector<std::string>{"1:40.10", "1:50.10"}));
    // The single declare-ok has to go to "real". If either of the two earlier results were still
    // counted as waiting, it would be completed instead.
    feed(QueueDeclareOKFrame(1, "real", 0, 0));
    EXPECT_EQ(log, (Log{"too big:Frame could not be sent", "quiet", "declared real"}));

    // a failed result still pending when the channel fails is not told twice
    auto &again = channel->declareQueue("too big", 0, big);
    // This callback has fired by the time the close is fed. The final log holds it once, with its
    // own text, and NOT_FOUND goes to the pending declaration alone.
    again.onError([&](const char *message) { log.push_back(std::string("again:") + message); });
    channel->declareQueue("pending").onError(
        [&](const char *message) { log.push_back(std::string("pending:") + message); });
    feed(ChannelCloseFrame(1, 404, "NOT_FOUND", 50, 10));
    EXPECT_EQ(log, (Log{"too big:Frame could not be sent", "quiet", "declared real", "again:Frame could not be sent",
                        "pending:NOT_FOUND"}));
}

TEST_F(ChannelTest, ConfirmModeReportsAcksAndNacks)
{
    Log log;
    // The ack and nack callbacks hang on the result of the confirm request but outlast its
    // completion: the acks below arrive after the select-ok and are still reported.
    channel->confirmSelect()
        .onSuccess([&] { log.push_back("confirming"); })
        .onAck(
            [&](uint64_t tag, bool many) { log.push_back("ack " + std::to_string(tag) + (many ? " multiple" : "")); })
        .onNack([&](uint64_t tag, bool many, bool again) {
            log.push_back("nack " + std::to_string(tag) + (many ? " multiple" : "") + (again ? " requeue" : ""));
        });
    feed(ConfirmSelectOKFrame(1));
    feed(BasicAckFrame(1, 1, false));
    // The tag and the multiple flag are passed on as received. Tag 3 with the flag gives one call,
    // not one for each message it covers.
    feed(BasicAckFrame(1, 3, true));
    feed(BasicNackFrame(1, 4, false, true));
    feed(BasicNackFrame(1, 6, true, false));
    EXPECT_EQ(log, (Log{"confirming", "ack 1", "ack 3 multiple", "nack 4 requeue", "nack 6 multiple"}));
    // a channel without confirm mode drops them
    Channel plain(connection.get());
    broker.openOk(*connection, plain.id());
    // The entry count stays at five: an ack on another channel does not reach the callbacks of the
    // first, and it is not reported as an error.
    feed(BasicAckFrame(plain.id(), 1, false));
    EXPECT_EQ(log.size(), 5u);
    EXPECT_TRUE(broker.events.empty());
}

TEST_F(ChannelTest, ReadyCallbackRunsAtOpenOk)
{
    Channel second(connection.get());
    bool ready = false;
    // Set before the open-ok is fed, so it has to wait. Until then the channel is usable, meaning
    // that it accepts requests, but not ready.
    second.onReady([&] { ready = true; });
    EXPECT_FALSE(second.ready());
    EXPECT_TRUE(second.usable());
    broker.openOk(*connection, second.id());
    EXPECT_TRUE(ready);
    EXPECT_TRUE(second.ready());
}

TEST_F(ChannelTest, OpeningOnAConnectionThatIsNotActiveThrows)
{
    // A connection that has begun to close no longer counts as active, even though no reply to the
    // close was fed.
    connection->close();
    try
    {
        // The refusal comes from the constructor, so no channel object exists afterwards. Reaching
        // the next line means that it did not throw.
        Channel refused(connection.get());
        ADD_FAILURE() << "opened";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "failed to open channel: connection is not active");
    }
}

// Adds nothing to the fixture beyond a suite name of its own for publishing; the frame maximum is
// the same as the default.
class PublishTest : public ChannelTest
{
protected:
    PublishTest() : ChannelTest(4096) {}
};

TEST_F(PublishTest, BodiesAreCutAtTheFrameMaximum)
{
    struct Case
    {
        // A frame carries 8 octets around its payload, so 4096 leaves 4088 for a body piece: 10000
        // is cut into 4088, 4088 and 1824. A body of 4089 spills a single octet into a second
        // frame. An empty body gives a header but no body frame, and a maximum of 0 means no
        // limit, so 300000 octets go out in one piece.
        uint32_t frameMax;
        size_t body;
        std::vector<std::string> frames;
    } cases[] = {
        {4096, 10000, {"1:60.40", "2", "3:4088", "3:4088", "3:1824"}},
        {4096, 0, {"1:60.40", "2"}},
        {4096, 4088, {"1:60.40", "2", "3:4088"}},
        {4096, 4089, {"1:60.40", "2", "3:4088", "3:1"}},
        {131072, 300000, {"1:60.40", "2", "3:131064", "3:131064", "3:37872"}},
        {0, 300000, {"1:60.40", "2", "3:300000"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.frameMax) + " " + std::to_string(c.body));
        reopen(c.frameMax);
        std::string body(c.body, 'z');
        // The repeating alphabet makes the order visible: neither 4088 nor 131064 is a multiple of
        // 26, so full pieces that were swapped or repeated would not join up to the original body.
        for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
        EXPECT_TRUE(channel->publish("ex", "rk", Envelope(body.data(), body.size())));
        auto frames = broker.take();
        std::vector<std::string> names;
        std::string received;
        for (auto &frame : frames)
        {
            // Method frames are labelled 60.40 by their type alone, without reading the ids. The
            // golden octet test above checks those.
            names.push_back(std::to_string(frame.type) + (frame.type == 1 ? ":60.40" : "") +
                            (frame.type == 3 ? ":" + std::to_string(frame.payload.size()) : ""));
            if (frame.type == 3) received += frame.payload;
            if (frame.type == 2)
            {
                // The header announces the size of the whole body, not that of the first piece.
                EXPECT_EQ(frame.as<BasicHeaderFrame>().bodySize(), c.body);
            }
        }
        EXPECT_EQ(names, c.frames);
        EXPECT_EQ(received, body);
    }
}

// Channels, connections and results destroyed inside each kind of callback:
// nothing touches them afterwards (ASan), and the rest of the input is left.
TEST(ChannelReentrancy, DestroyedInsideEachCallback)
{
    // Owns everything that a callback may destroy. A new one is built for each case, as the
    // callback leaves it partly torn down.
    struct World
    {
        ScriptedBroker broker;
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Channel> channel;
    };
    using Arm = std::function<void(World &, std::function<void()> kill)>;
    // Each case has two halves: arm attaches the destroying callback to one kind of event, and
    // reply builds the input that sets it off. The reply is built after arming but before parsing,
    // because it reads the channel id and the channel may be gone later.
    struct Case
    {
        const char *name;
        Arm arm;
        std::function<std::string(World &)> reply; // the octets that run the callback
    } cases[] = {
        {"success", [](World &w, auto kill) { w.channel->declareQueue("q").onSuccess(kill); },
         [](World &w) { return ScriptedBroker::encode(QueueDeclareOKFrame(w.channel->id(), "q", 0, 0)); }},
        {"typed success",
         [](World &w, auto kill) {
             // Holds kill by value, because the callback runs long after this lambda has returned.
             w.channel->declareQueue("q").onSuccess([kill](const std::string &, uint32_t, uint32_t) { kill(); });
         },
         [](World &w) { return ScriptedBroker::encode(QueueDeclareOKFrame(w.channel->id(), "q", 0, 0)); }},
        {"error", [](World &w, auto kill) { w.channel->declareQueue("q").onError([kill](const char *) { kill(); }); },
         [](World &w) { return ScriptedBroker::encode(ChannelCloseFrame(w.channel->id(), 404, "gone", 50, 10)); }},
        {"finalize", [](World &w, auto kill) { w.channel->declareQueue("q").onFinalize(kill); },
         [](World &w) { return ScriptedBroker::encode(QueueDeclareOKFrame(w.channel->id(), "q", 0, 0)); }},
        {"channel error", [](World &w, auto kill) { w.channel->onError([kill](const char *) { kill(); }); },
         [](World &w) { return ScriptedBroker::encode(ChannelCloseFrame(w.channel->id(), 404, "gone", 50, 10)); }},
        {"channel ready", [](World &w, auto kill) { w.channel->onReady(kill); },
         [](World &w) { return ScriptedBroker::encode(ChannelOpenOKFrame(w.channel->id())); }},
        {"close result", [](World &w, auto kill) { w.channel->close().onSuccess(kill); },
         [](World &w) { return ScriptedBroker::encode(ChannelCloseOKFrame(w.channel->id())); }},
        {"ack", [](World &w, auto kill) { w.channel->confirmSelect().onAck([kill](uint64_t, bool) { kill(); }); },
         [](World &w) {
             // Two frames in one input: the select-ok completes the request without destroying
             // anything, and the ack behind it runs the callback.
             return ScriptedBroker::encode(ConfirmSelectOKFrame(w.channel->id())) +
                    ScriptedBroker::encode(BasicAckFrame(w.channel->id(), 1, false));
         }},
    };
    // Follows the reply in the same input, to show whether parsing goes on after the callback has
    // destroyed something.
    const std::string heartbeat = ScriptedBroker::encode(HeartbeatFrame());
    for (bool whole : {false, true})
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", connection destroyed" : ", channel destroyed"));
            World world;
            world.connection = std::make_unique<Connection>(&world.broker, Login("u", "p"), "/");
            world.broker.handshake(*world.connection);
            world.channel = std::make_unique<Channel>(world.connection.get());
            // The ready case is left unopened, because there the open-ok is itself the reply under
            // test.
            if (std::string(c.name) != "channel ready") world.broker.openOk(*world.connection, world.channel->id());
            // a second request waiting behind the first, with callbacks of its own
            int kills = 0;
            // Destroys the object whose callback is running at that moment. Counting the calls
            // shows that the callback ran exactly once, even though its owner disappeared beneath
            // it.
            c.arm(world, [&] {
                ++kills;
                if (whole)
                    world.connection.reset();
                else
                    world.channel.reset();
            });
            // Leaves another request pending when the channel goes, with an empty callback that
            // merely has to exist. The handle is checked first, since a callback that ran during
            // arming would have destroyed it.
            if (world.channel) world.channel->declareQueue("second").onError([](const char *) {});
            // Drops events from the setup, so the count below covers the parse alone.
            world.broker.events.clear();
            std::string octets = c.reply(world) + heartbeat;
            StringBuffer buffer(octets);
            // Used to start the parse and not touched afterwards, as the connection may have been
            // destroyed inside that call.
            Connection *raw = world.connection.get();
            // with the channel gone the heartbeat is still handled, with the connection gone it is not
            raw->parse(buffer);
            EXPECT_EQ(kills, 1);
            // The single event is the heartbeat. With the connection destroyed, the rest of the
            // input has to be left unread.
            EXPECT_EQ(world.broker.events.size(), whole ? 0u : 1u);
            // When the connection was destroyed, the handle has outlived it, and this destroys a
            // channel that no longer has one. In the other round the handle is already empty.
            world.channel.reset();
        }
    }
}

} // namespace
} // namespace Test
} // namespace AMQP
