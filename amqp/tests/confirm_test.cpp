// Publisher confirms against the scripted broker: tags and frames of each
// publish, acknowledgements single and multiple, negative acknowledgements, a
// failing channel that loses every pending publish, a close that waits for the
// unconfirmed, publishes refused while closing, and confirm wrappers,
// channels and connections destroyed inside each callback.
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/frames/allframes.h"
#include "amqp/login.h"
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/support/scriptedbroker.h"

namespace AMQP
{
namespace Test
{
namespace
{

using Log = std::vector<std::string>;

std::string ack(uint16_t channel, uint64_t tag, bool multiple = false)
{
    return ScriptedBroker::encode(BasicAckFrame(channel, tag, multiple));
}

std::string nack(uint16_t channel, uint64_t tag, bool multiple = false)
{
    // the broker's requeue bit means nothing to a publisher
    return ScriptedBroker::encode(BasicNackFrame(channel, tag, multiple, true));
}

// Logs every callback of a publish under name.
DeferredPublish &record(DeferredPublish &publish, Log &log, const std::string &name)
{
    // The log is held by reference and the name by value: the log has to outlive the publish, the
    // name may be a temporary. A nacked publish leaves two entries, "nack 1" and "lost 1"; one
    // whose channel fails leaves "lost 1" and then "error 1" with the message.
    return publish.onAck([&log, name] { log.push_back("ack " + name); })
        .onNack([&log, name] { log.push_back("nack " + name); })
        .onLost([&log, name] { log.push_back("lost " + name); })
        .onError([&log, name](const char *message) { log.push_back("error " + name + " " + message); });
}

// A connection with a maximum frame size of 4096, one open channel in confirm
// mode behind a Reliable, the log emptied. The channel's error callback was
// set before the Reliable hooked the channel's errors.
class ConfirmTest : public ::testing::Test
{
public:
    ConfirmTest() { reopen(); }

    // Builds the whole chain anew, so that a row of a table test starts with tag 1 on channel 1
    // and inherits nothing from the row before. The old objects go first, from the Reliable down
    // to the connection, because each one uses the next.
    void reopen()
    {
        reliable.reset();
        channel.reset();
        connection.reset();
        broker.reset();
        log.clear();
        connection = std::make_unique<Connection>(&broker, Login("u", "p"), "/");
        broker.handshake(*connection, 0, 4096);
        channel = std::make_unique<Channel>(connection.get());
        broker.openOk(*connection, id());
        channel->onError([this](const char *message) { log.push_back(std::string("channel error ") + message); });
        reliable = std::make_unique<Reliable<>>(*channel);
        // The reply to the confirm.select that the Reliable sent when it was made. Without it the
        // publishes of a test would stay queued and no frame of theirs would go out.
        feed(ScriptedBroker::encode(ConfirmSelectOKFrame(id())));
        broker.take();
        broker.events.clear();
    }

    uint16_t id() const { return channel->id(); }
    void feed(const std::string &octets) { broker.feed(*connection, octets); }

    DeferredPublish &publish(const std::string &name)
    {
        return record(reliable->publish("ex", "rk", Envelope(body.data(), body.size())), log, name);
    }

    // The methods written since the last call, as class.method.
    Log methods()
    {
        // Frames of type 1 are methods; the header and body frames of a publish are passed over,
        // so a publish adds the single entry 60.40 and a channel.close 20.40. take() empties the
        // broker's log, which is why two calls in a row report nothing twice.
        Log names;
        for (auto &frame : broker.take())
        {
            if (frame.type == 1) names.push_back(std::to_string(frame.classID) + "." + std::to_string(frame.methodID));
        }
        return names;
    }

    std::string body = "hello";
    // The log and the broker are declared before the connection, channel and Reliable and so are
    // destroyed after them: callbacks that run during the teardown still find both.
    Log log;
    ScriptedBroker broker;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<Reliable<>> reliable;
};

// Uses a plain Tagger on a connection of its own, because the fixture's channel has already been
// through confirm.select and here the request itself is checked. A frame spends 7 octets on its
// header and 1 on the end marker, so a maximum of 4096 leaves 4088 for the body: 4089 octets go
// out as 4088 + 1, and 10000 as 4088 + 4088 + 1824.
TEST_F(ConfirmTest, TaggerNumbersPublishesAndCutsBodiesAtTheFrameMaximum)
{
    ScriptedBroker broker;
    Connection connection(&broker, Login("u", "p"), "/");
    broker.handshake(connection, 0, 4096);
    Channel channel(&connection);
    broker.openOk(connection, channel.id());
    broker.take();
    Tagger tagger(channel);
    auto written = broker.take();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].octets, ScriptedBroker::encode(ConfirmSelectFrame(channel.id(), false)));

    struct Case
    {
        size_t size;
        int flags;
        std::vector<size_t> bodies;
    } cases[] = {
        {0, 0, {}},
        {4088, mandatory, {4088}},
        {4089, immediate, {4088, 1}},
        {10000, mandatory | immediate, {4088, 4088, 1824}},
    };
    // the publishes wait behind confirm.select and go out at its reply
    std::string body(10000, 'x');
    uint64_t expectedTag = 1;
    for (const Case &c : cases)
    {
        EXPECT_EQ(tagger.publish("ex", "rk", Envelope(body.data(), c.size), c.flags), expectedTag++);
    }
    EXPECT_TRUE(broker.take().empty());
    broker.feed(connection, ConfirmSelectOKFrame(channel.id()));
    written = broker.take();
    size_t at = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.size);
        // A publish is one method frame, one header frame and then its body frames, none for an
        // empty body. The check comes before the indexing below, which would otherwise run past
        // the end when frames are lacking.
        ASSERT_GE(written.size(), at + 2 + c.bodies.size());
        EXPECT_EQ(written[at++].octets, ScriptedBroker::encode(BasicPublishFrame(
                                            channel.id(), "ex", "rk", c.flags & mandatory, c.flags & immediate)));
        EXPECT_EQ(written[at].type, 2);
        EXPECT_EQ(written[at++].as<BasicHeaderFrame>().bodySize(), c.size);
        for (size_t size : c.bodies)
        {
            EXPECT_EQ(written[at].type, 3);
            EXPECT_EQ(written[at++].payload.size(), size);
        }
    }
    EXPECT_EQ(at, written.size());
    EXPECT_EQ(tagger.unacknowledged(), 0u);
}

// Three publishes hold tags 1 to 3, and each script is one input of one or more confirmations. A
// single one settles its own tag, a multiple one those still pending up to and including its tag,
// lowest first: after ack 2, a multiple nack of 3 settles 1 and 3 only. Tags that are unknown or
// already settled change nothing, and neither does a multiple ack of tag 0.
TEST_F(ConfirmTest, ConfirmationsSettleTheirPublishesInTagOrder)
{
    struct Case
    {
        const char *name;
        std::string script;
        Log expected;
        uint64_t left;
    } cases[] = {
        {"single ack", ack(1, 2), {"ack 2"}, 2},
        {"multiple ack", ack(1, 2, true), {"ack 1", "ack 2"}, 1},
        {"multiple ack of all", ack(1, 3, true), {"ack 1", "ack 2", "ack 3"}, 0},
        {"multiple ack past the last", ack(1, 9, true), {"ack 1", "ack 2", "ack 3"}, 0},
        {"single nack", nack(1, 1), {"nack 1", "lost 1"}, 2},
        {"multiple nack", nack(1, 2, true), {"nack 1", "lost 1", "nack 2", "lost 2"}, 1},
        {"unknown tag", ack(1, 9), {}, 3},
        {"multiple ack of tag 0", ack(1, 0, true), {}, 3},
        {"repeated ack", ack(1, 1) + ack(1, 1) + nack(1, 1), {"ack 1"}, 2},
        {"multiple after single", ack(1, 2) + nack(1, 3, true), {"ack 2", "nack 1", "lost 1", "nack 3", "lost 3"}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        reopen();
        publish("1");
        publish("2");
        publish("3");
        EXPECT_EQ(reliable->unacknowledged(), 3u);
        feed(c.script);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(reliable->unacknowledged(), c.left);
        EXPECT_TRUE(broker.events.empty());
    }
}

TEST_F(ConfirmTest, CallbackMayPublishAgainUnderALaterTag)
{
    // Takes the place of the onAck set by record(), so this one has to log the entry itself. It
    // adds to the pending publishes while the multiple ack is still working through them; the new
    // publish gets tag 4, above the 3 being confirmed, and must stay pending until its own ack.
    publish("1").onAck([this] {
        log.push_back("ack 1");
        publish("4");
    });
    publish("2");
    publish("3");
    feed(ack(id(), 3, true));
    EXPECT_EQ(log, (Log{"ack 1", "ack 2", "ack 3"}));
    EXPECT_EQ(reliable->unacknowledged(), 1u);
    feed(ack(id(), 4));
    EXPECT_EQ(log.back(), "ack 4");
}

// Whatever ends the channel, the pending publishes are reported in tag order with the text of the
// failure, lost before error for each. Their finalisation follows after the last of them has been
// reported.
TEST_F(ConfirmTest, FailingChannelLosesEveryPendingPublish)
{
    struct Case
    {
        const char *name;
        std::function<void(ConfirmTest &)> fail;
        std::string text;
    } cases[] = {
        {"broker closes the channel",
         [](ConfirmTest &t) {
             t.feed(ScriptedBroker::encode(ChannelCloseFrame(t.id(), 406, "PRECONDITION_FAILED", 60, 80)));
         },
         "PRECONDITION_FAILED"},
        {"broker closes the connection",
         [](ConfirmTest &t) { t.feed(ScriptedBroker::encode(ConnectionCloseFrame(320, "CONNECTION_FORCED", 0, 0))); },
         "CONNECTION_FORCED"},
        {"protocol error", [](ConfirmTest &t) { t.feed(hex("05 0000 00000000 ce")); }, "unrecognized frame type 5"},
        {"transport fails", [](ConfirmTest &t) { t.connection->fail("connection lost"); }, "connection lost"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        reopen();
        publish("1").onFinalize([this] { log.push_back("final 1"); });
        publish("2").onFinalize([this] { log.push_back("final 2"); });
        c.fail(*this);
        const std::string &t = c.text;
        // the publishes are released by the Reliable's hook, before the channel's callback runs
        EXPECT_EQ(
            log, (Log{"lost 1", "error 1 " + t, "lost 2", "error 2 " + t, "final 1", "final 2", "channel error " + t}));
        EXPECT_EQ(reliable->unacknowledged(), 0u);

        // later publishes fail at once, each lost exactly once
        log.clear();
        // This publish has failed by the time record() sets its callbacks, so they run as they are
        // set: first onLost, then onError. The result can still be used afterwards and reads as
        // false.
        DeferredPublish &late = publish("3");
        EXPECT_FALSE(late);
        late.onLost([this] { log.push_back("lost again"); });
        EXPECT_EQ(log, (Log{"lost 3", "error 3 Frame could not be sent"}));
        // The base class publish returns the tag; 0 stands for a refusal, as tags begin at 1.
        // Refused publishes are not counted as pending.
        EXPECT_EQ(reliable->Tagger::publish("ex", "rk", Envelope("x", 1)), 0u);
        EXPECT_EQ(reliable->unacknowledged(), 0u);
    }
}

// Runs each of the five ways to set the callback against both failures, ten rounds in all. The
// callback set last is the one that is called, so neither the fixture's entry nor "replaced" may
// show up in the log.
TEST_F(ConfirmTest, ChannelErrorCallbackSetAnyTimeHearsTheFailureAfterThePublishes)
{
    // the channel's own error callback set before the Reliable (the fixture),
    // after it, replaced after it, beside the Reliable's own callback, or
    // outliving the Reliable: each pending publish is lost in tag order, then
    // the channel's callback is called once
    enum When
    {
        Before,
        After,
        Replaced,
        BesideTagger,
        ReliableGone
    };
    struct Failure
    {
        const char *name;
        std::function<void(ConfirmTest &)> fail;
        std::string text;
    } failures[] = {
        {"broker closes the channel",
         [](ConfirmTest &t) { t.feed(ScriptedBroker::encode(ChannelCloseFrame(t.id(), 404, "NOT_FOUND", 60, 40))); },
         "NOT_FOUND"},
        {"transport fails", [](ConfirmTest &t) { t.connection->fail("connection lost"); }, "connection lost"},
    };
    for (When when : {Before, After, Replaced, BesideTagger, ReliableGone})
    {
        for (const Failure &f : failures)
        {
            SCOPED_TRACE(std::string(f.name) + ", when " + std::to_string(when));
            reopen();
            auto mine = [this](const char *message) { log.push_back(std::string("mine ") + message); };
            if (when == Before)
            {
                // The fixture set a callback before the Reliable hooked the channel; this call
                // replaces it while the hook is in place and must not push the hook out.
                channel->onError(mine);
            }
            else
            {
                // made again behind a Reliable that exists already
                reliable.reset();
                channel->onError(nullptr);
                reliable = std::make_unique<Reliable<>>(*channel);
                feed(ScriptedBroker::encode(ConfirmSelectOKFrame(id())));
                if (when == Replaced) channel->onError([this](const char *) { log.push_back("replaced"); });
                channel->onError(mine);
            }
            if (when == BesideTagger)
                reliable->onError([this](const char *message) { log.push_back(std::string("tagger ") + message); });
            Log expected;
            if (when != ReliableGone)
            {
                for (std::string name : {"1", "2", "3"}) publish(name);
                feed(ack(id(), 2));
                // Tag 2 is settled by the single ack, so the failure finds 1 and 3 pending. The
                // Reliable's own callback comes after them and before the channel's.
                expected = {"ack 2", "lost 1", "error 1 " + f.text, "lost 3", "error 3 " + f.text};
                if (when == BesideTagger) expected.push_back("tagger " + f.text);
            }
            else
            {
                // With the Reliable gone its hook must be gone too, and the failure reaches the
                // channel's callback alone.
                reliable.reset();
            }
            expected.push_back("mine " + f.text);
            f.fail(*this);
            EXPECT_EQ(log, expected);
            if (reliable)
            {
                EXPECT_EQ(reliable->unacknowledged(), 0u);
            }
        }
    }
}

// The Reliable is destroyed from within the loss of its first publish, while the failure is still
// being handed out. Publish 1 still gets its error, publish 2 gets nothing, and the channel's
// callback is called all the same.
TEST_F(ConfirmTest, ReliableDestroyedByALostPublishLeavesTheChannelCallback)
{
    reliable.reset();
    reliable = std::make_unique<Reliable<>>(*channel);
    feed(ScriptedBroker::encode(ConfirmSelectOKFrame(id())));
    channel->onError([this](const char *message) { log.push_back(std::string("mine ") + message); });
    publish("1").onLost([this] {
        log.push_back("lost 1");
        reliable.reset();
    });
    publish("2");
    feed(ScriptedBroker::encode(ChannelCloseFrame(id(), 404, "NOT_FOUND", 60, 40)));
    // the rest go without callbacks: their callers may have gone with the Reliable
    EXPECT_EQ(log, (Log{"lost 1", "error 1 NOT_FOUND", "mine NOT_FOUND"}));
}

// close() on the Reliable holds channel.close back until the count of unconfirmed publishes
// reaches 0. With two pending, the ack of 1 sends nothing; the nack of 2 counts as a confirmation
// as well and lets 20.40 go out. The close succeeds only at the broker's close-ok.
TEST_F(ConfirmTest, CloseWaitsForEveryConfirmation)
{
    publish("1");
    publish("2");
    broker.take();
    Deferred &closing = reliable->close();
    closing.onSuccess([this] { log.push_back("closed"); }).onError([this](const char *message) {
        log.push_back(std::string("close error ") + message);
    });
    // A second call returns the same result, so callbacks already set on it are kept and no second
    // close is started.
    EXPECT_EQ(&reliable->close(), &closing);
    EXPECT_TRUE(methods().empty());

    // refused while closing: failed at once, lost once, and it does not hold the close back
    DeferredPublish &refused = publish("3");
    EXPECT_FALSE(refused);
    EXPECT_EQ(log, (Log{"lost 3", "error 3 Frame could not be sent"}));
    refused.onLost([this] { log.push_back("lost again"); });
    EXPECT_EQ(reliable->Tagger::publish("ex", "rk", Envelope("x", 1)), 0u);
    EXPECT_TRUE(methods().empty());
    // Still the two sent before the close. Had the refused publishes been counted, the close would
    // wait for confirmations that cannot come.
    EXPECT_EQ(reliable->unacknowledged(), 2u);

    log.clear();
    feed(ack(id(), 1));
    EXPECT_TRUE(methods().empty());
    feed(nack(id(), 2));
    EXPECT_EQ(methods(), (Log{"20.40"}));
    EXPECT_EQ(log, (Log{"ack 1", "nack 2", "lost 2"}));
    feed(ScriptedBroker::encode(ChannelCloseOKFrame(id())));
    EXPECT_EQ(log.back(), "closed");
    EXPECT_TRUE(broker.events.empty());
}

// With no publish pending, close() writes channel.close right away. The count is still 0 when
// further confirmations arrive after that, and finding it at 0 must not trigger the close again.
TEST_F(ConfirmTest, CloseWithNothingUnconfirmedClosesAtOnceAndOnlyOnce)
{
    publish("1");
    feed(ack(id(), 1));
    broker.take();
    log.clear();
    reliable->close().onSuccess([this] { log.push_back("closed"); }).onError([this](const char *message) {
        log.push_back(std::string("close error ") + message);
    });
    EXPECT_EQ(methods(), (Log{"20.40"}));
    // stray confirmations while the close is under way send no second close
    feed(ack(id(), 1) + nack(id(), 5, true));
    EXPECT_TRUE(methods().empty());
    feed(ScriptedBroker::encode(ChannelCloseOKFrame(id())));
    EXPECT_EQ(log, (Log{"closed"}));
}

TEST_F(ConfirmTest, CloseThatWaitsFailsWithTheChannel)
{
    publish("1");
    broker.take();
    Deferred &closing = reliable->close();
    closing.onSuccess([this] { log.push_back("closed"); }).onError([this](const char *message) {
        log.push_back(std::string("close error ") + message);
    });
    feed(ScriptedBroker::encode(ChannelCloseFrame(id(), 406, "PRECONDITION_FAILED", 60, 80)));
    EXPECT_EQ(log, (Log{"lost 1", "error 1 PRECONDITION_FAILED", "close error PRECONDITION_FAILED",
                        "channel error PRECONDITION_FAILED"}));
    EXPECT_FALSE(closing);
    EXPECT_EQ(&reliable->close(), &closing);
    // Only the reply to the broker's close went out; the channel.close that was held back is
    // dropped.
    EXPECT_EQ(methods(), (Log{"20.41"}));
}

// The callback is set after the channel has become unusable, so no later event would bring it a
// report; it has to be called from within onError itself. While a publish holds the close back the
// channel is still open underneath, hence the different message for that row.
TEST_F(ConfirmTest, ErrorCallbackReportsAtOnceWhenTheChannelCannotServe)
{
    struct Case
    {
        const char *name;
        std::function<void(ConfirmTest &)> prepare;
        Log expected;
    } cases[] = {
        {"open channel", [](ConfirmTest &) {}, {}},
        {"closing with nothing unconfirmed",
         [](ConfirmTest &t) { t.reliable->close(); },
         {"Channel is no longer usable"}},
        {"closing behind a publish",
         [](ConfirmTest &t) {
             t.publish("1");
             t.reliable->close();
         },
         {"Wrapped channel is closing down"}},
        {"channel closed by the broker",
         [](ConfirmTest &t) { t.feed(ScriptedBroker::encode(ChannelCloseFrame(t.id(), 404, "NOT_FOUND", 60, 40))); },
         {"Channel is no longer usable"}},
        {"channel closed by its handle", [](ConfirmTest &t) { t.channel->close(); }, {"Channel is no longer usable"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        reopen();
        c.prepare(*this);
        Log errors;
        reliable->onError([&errors](const char *message) { errors.push_back(message); });
        EXPECT_EQ(errors, c.expected);
    }
}

// The channel is closed through its own handle and not through the Reliable. Publish 2 is refused
// and not counted; publish 1 stays pending, and its ack still settles it.
TEST_F(ConfirmTest, PublishOnAChannelClosingUnderneathFails)
{
    publish("1");
    channel->close();
    DeferredPublish &refused = publish("2");
    EXPECT_FALSE(refused);
    EXPECT_EQ(log, (Log{"lost 2", "error 2 Frame could not be sent"}));
    EXPECT_EQ(reliable->unacknowledged(), 1u);
    // the publish sent before the close is still confirmed
    feed(ack(id(), 1));
    EXPECT_EQ(log.back(), "ack 1");
}

// The constructor has no result through which to report a refused confirm.select, so it throws.
// The channel's callback was called for the broker's close, before the log was cleared, and is not
// called again.
TEST_F(ConfirmTest, ConfirmModeThatCannotBeRequestedThrows)
{
    feed(ScriptedBroker::encode(ChannelCloseFrame(id(), 404, "NOT_FOUND", 60, 40)));
    log.clear();
    try
    {
        Reliable<> refused(*channel);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "could not enable publisher confirms");
    }
    EXPECT_TRUE(log.empty());
}

// Every callback of the confirm path with the Reliable, the connection, the
// channel handle or all of them destroyed inside it. A destroyed Reliable
// settles nothing more, but publishes already lost to a failed channel are
// all reported; nothing destroyed is touched (AddressSanitizer).
TEST(ConfirmReentrancy, DestroyedInsideEachCallback)
{
    const std::string pf = "PRECONDITION_FAILED";
    const Log failed{"lost 1", "error 1 " + pf, "lost 2", "error 2 " + pf, "lost 3", "error 3 " + pf};
    auto plus = [](Log log, const Log &more) {
        log.insert(log.end(), more.begin(), more.end());
        return log;
    };
    const Log finals{"final 1", "final 2", "final 3"};
    struct Case
    {
        const char *name;
        bool closeFirst;    // close() before the script
        std::string script; // channel 1
        const char *at;
        // Expected with the connection or the channel handle as victim: the Reliable goes on
        // reporting.
        Log full;     // when the Reliable survives
        // Expected when the Reliable goes, alone or with the rest. Its other results are finalised
        // during the destruction, and the one whose callback is running comes last: destroyed in
        // "ack 1", the log reads ack 1, final 2, final 3, final 1.
        Log reliable; // when it is destroyed
    } cases[] = {
        {"ack",
         false,
         ack(1, 3, true),
         "ack 1",
         {"ack 1", "final 1", "ack 2", "final 2", "ack 3", "final 3"},
         {"ack 1", "final 2", "final 3", "final 1"}},
        {"nack",
         false,
         nack(1, 3, true),
         "nack 1",
         {"nack 1", "lost 1", "final 1", "nack 2", "lost 2", "final 2", "nack 3", "lost 3", "final 3"},
         {"nack 1", "final 2", "final 3", "lost 1", "final 1"}},
        {"lost after nack",
         false,
         nack(1, 3, true),
         "lost 2",
         {"nack 1", "lost 1", "final 1", "nack 2", "lost 2", "final 2", "nack 3", "lost 3", "final 3"},
         {"nack 1", "lost 1", "final 1", "nack 2", "lost 2", "final 3", "final 2"}},
        {"finalize", false, ack(1, 1), "final 1", {"ack 1", "final 1"}, {"ack 1", "final 1", "final 2", "final 3"}},
        // a destroyed Reliable reports no further publish lost: their callers may have gone with it
        {"lost to the channel", false, ScriptedBroker::encode(ChannelCloseFrame(1, 406, pf, 60, 80)), "lost 1",
         plus(plus(failed, {"channel error " + pf}), finals), plus({"lost 1", "error 1 " + pf}, finals)},
        {"error of the channel's failure", false, ScriptedBroker::encode(ChannelCloseFrame(1, 406, pf, 60, 80)),
         "error 2 PRECONDITION_FAILED", plus(plus(failed, {"channel error " + pf}), finals),
         plus({"lost 1", "error 1 " + pf, "lost 2", "error 2 " + pf}, finals)},
        {"channel error", false, ScriptedBroker::encode(ChannelCloseFrame(1, 406, pf, 60, 80)),
         "channel error PRECONDITION_FAILED", plus(plus(failed, {"channel error " + pf}), finals),
         plus(plus(failed, {"channel error " + pf}), finals)},
        {"close success",
         true,
         ack(1, 3, true) + ScriptedBroker::encode(ChannelCloseOKFrame(1)),
         "closed",
         {"ack 1", "final 1", "ack 2", "final 2", "ack 3", "final 3", "closed"},
         {"ack 1", "final 1", "ack 2", "final 2", "ack 3", "final 3", "closed"}},
        {"close error", true, ScriptedBroker::encode(ChannelCloseFrame(1, 406, pf, 60, 80)), "close error",
         plus(plus(failed, {"close error", "channel error " + pf}), finals),
         plus(plus(failed, {"close error"}), finals)},
    };
    enum Victim
    {
        TheReliable,
        TheConnection,
        TheChannel,
        All
    };
    for (Victim victim : {TheReliable, TheConnection, TheChannel, All})
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + ", victim " + std::to_string(victim));
            // outlives the world: results log their finalisation when it goes
            Log log;
            int kills = 0;
            struct World
            {
                ScriptedBroker broker;
                std::unique_ptr<Connection> connection;
                std::unique_ptr<Channel> channel;
                std::unique_ptr<Reliable<>> reliable;
            } world;
            // The callbacks below all report here. The entry is logged before the victim goes, so
            // the log shows where it happened. The counter keeps the destruction to one, as
            // further callbacks may come in while the first is still running. Dependents are reset
            // before what they use.
            auto note = [&](const std::string &name) {
                log.push_back(name);
                if (name != c.at || kills > 0) return;
                ++kills;
                if (victim == TheReliable || victim == All) world.reliable.reset();
                if (victim == TheChannel || victim == All) world.channel.reset();
                if (victim == TheConnection || victim == All) world.connection.reset();
            };
            world.connection = std::make_unique<Connection>(&world.broker, Login("u", "p"), "/");
            world.broker.handshake(*world.connection, 0, 4096);
            world.channel = std::make_unique<Channel>(world.connection.get());
            ASSERT_EQ(world.channel->id(), 1);
            world.broker.openOk(*world.connection, 1);
            world.reliable = std::make_unique<Reliable<>>(*world.channel);
            // Set on the Reliable and not on the channel: it runs before the results are
            // finalised, where the channel's own callback in the tests above runs after them. It
            // also goes with the Reliable, so "close error" with the Reliable destroyed has no
            // "channel error" entry.
            world.reliable->onError([&](const char *message) { note(std::string("channel error ") + message); });
            world.broker.feed(*world.connection, ConfirmSelectOKFrame(1));
            for (std::string name : {"1", "2", "3"})
            {
                world.reliable->publish("ex", "rk", Envelope("x", 1))
                    .onAck([&note, name] { note("ack " + name); })
                    .onNack([&note, name] { note("nack " + name); })
                    .onLost([&note, name] { note("lost " + name); })
                    .onError([&note, name](const char *message) { note("error " + name + " " + message); })
                    .onFinalize([&note, name] { note("final " + name); });
            }
            if (c.closeFirst)
            {
                world.reliable->close().onSuccess([&] { note("closed"); }).onError([&](const char *) {
                    note("close error");
                });
            }
            world.broker.events.clear();
            StringBuffer buffer(c.script);
            world.connection->parse(buffer);

            // Proves that the callback named by at was reached. With a name that matches nothing
            // the world would stay whole, and the full log would match for the connection and
            // channel victims without testing anything.
            EXPECT_EQ(kills, 1);
            EXPECT_EQ(log, victim == TheReliable || victim == All ? c.reliable : c.full);
            log.clear();
            // Torn down by hand while note still exists: the callbacks hold it by reference, and
            // note, declared after world, would be destroyed before it. What they log now is not
            // checked.
            world.reliable.reset();
            world.channel.reset();
            world.connection.reset();
        }
    }
}

} // namespace
} // namespace Test
} // namespace AMQP
