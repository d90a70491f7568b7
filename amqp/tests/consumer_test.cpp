// Consumers, fetches and returned messages against the scripted broker: the
// order of the callbacks for bodies of any number of frames, registration
// under the broker's tag, cancels, get-ok and get-empty, returned messages,
// content that breaks the rules, and receivers whose connection or channel is
// destroyed inside their callbacks.
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/deferredcancel.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferredget.h"
#include "amqp/deferredrecall.h"
#include "amqp/flags.h"
#include "amqp/frames/allframes.h"
#include "amqp/login.h"
#include "amqp/tests/stringbuffer.h"
#include "amqp/tests/support/scriptedbroker.h"

namespace AMQP
{
namespace Test
{
namespace
{

using Log = std::vector<std::string>;

// A body whose octets all differ from their neighbours.
std::string makeBody(size_t size)
{
    // The size is fixed up front, so makeBody(0) gives an empty string and the loop does not run.
    std::string body(size, '\0');
    // Letters run from a to w and repeat every 23 octets. A full 4088-octet payload is not a
    // multiple of 23 (4088 % 23 is 17), so the second full piece starts at r, not a, and swapped
    // or repeated pieces change the assembled body.
    for (size_t i = 0; i < size; ++i) body[i] = char('a' + i % 23);
    return body;
}

// The content header announcing size, then body cut into pieces.
std::string content(uint16_t channel, uint64_t size, const std::string &body, const std::vector<size_t> &pieces,
                    const MetaData &properties = MetaData())
{
    // The announced size is independent of the pieces, so a caller can announce 10 octets and send
    // 11. An empty list of pieces yields the header alone.
    std::string octets = ScriptedBroker::encode(BasicHeaderFrame(channel, properties, size));
    size_t offset = 0;
    for (size_t piece : pieces)
    {
        // Reads straight from body at the running offset, so the pieces together must not exceed
        // body.size(), whatever size was announced.
        octets += ScriptedBroker::encode(BodyFrame(channel, body.data() + offset, uint32_t(piece)));
        offset += piece;
    }
    return octets;
}

// The well-formed variant: announces the real length of body. Passing no pieces for a body that is
// not empty gives a header whose body frames the caller adds itself.
std::string content(uint16_t channel, const std::string &body, const std::vector<size_t> &pieces,
                    const MetaData &properties = MetaData())
{
    return content(channel, body.size(), body, pieces, properties);
}

// Logs the piecewise callbacks of any receiver.
template <typename Receiver>
Receiver &recordPieces(Receiver &receiver, Log &log)
{
    // The lambdas keep a reference to log, so log must live for as long as the receiver can still
    // call them. The same receiver comes back in its own type, so type-specific setters such as
    // onReply can be chained on.
    return receiver
        .onBegin([&log](const std::string &exchange, const std::string &key) {
            log.push_back("begin " + exchange + " " + key);
        })
        .onSize([&log](uint64_t size) { log.push_back("size " + std::to_string(size)); })
        .onHeaders([&log](const MetaData &properties) { log.push_back("headers " + properties.contentType()); })
        .onData([&log](const char *, uint64_t size) { log.push_back("data " + std::to_string(size)); });
}

// Logs the message and delivered callbacks; bodies collects each message's body.
template <typename Receiver>
Receiver &recordMessages(Receiver &receiver, Log &log, std::vector<std::string> *bodies = nullptr)
{
    // Messages and deliveries share one log with the piecewise callbacks, which is what lets a
    // test compare their relative order.
    return receiver
        .onMessage([&log, bodies](const Message &message, uint64_t tag, bool redelivered) {
            // Tag 7, redelivered, with five octets of text gives "message 7 again amq.direct rk 5
            // text/plain". Without a content type the entry ends in a space, as in "message 1
            // amq.direct rk 3 ", and the expected logs contain that space.
            log.push_back("message " + std::to_string(tag) + (redelivered ? " again " : " ") + message.exchange() +
                          " " + message.routingKey() + " " + std::to_string(message.bodySize()) + " " +
                          message.contentType());
            // The length comes from bodySize(), not from a terminator. A null body is replaced by
            // an empty string, because std::string may not be built from a null pointer.
            if (bodies) bodies->emplace_back(message.body() ? message.body() : "", size_t(message.bodySize()));
        })
        .onDelivered([&log](uint64_t tag, bool redelivered) {
            log.push_back("delivered " + std::to_string(tag) + (redelivered ? " again" : ""));
        });
}

// A connection with a maximum frame size of 4096 and one open channel, the log emptied.
class ReceiverTest : public ::testing::Test
{
protected:
    ReceiverTest()
    {
        // A frame spends eight octets on its header and end marker, so 4096 leaves 4088 for the
        // payload. That is where the 4088 in the lists of pieces comes from.
        broker.handshake(*connection, 0, 4096);
        channel = std::make_unique<Channel>(connection.get());
        broker.openOk(*connection, id());
        channel->onError([this](const char *message) { errors.push_back(message); });
        // Discards what the handshake and the opening of the channel wrote, so that a test can
        // count the frames it caused itself from zero.
        broker.take();
        broker.events.clear();
    }

    uint16_t id() const { return channel->id(); }
    void feed(const std::string &octets) { broker.feed(*connection, octets); }
    void feed(const Frame &frame) { broker.feed(*connection, frame); }

    // A consumer that the broker confirmed under tag.
    DeferredConsumer &consume(const std::string &tag)
    {
        // The consume-ok is processed before the reference is returned, so callbacks set on the
        // result are in time for deliveries but not for the confirmation. Tests that look at
        // consume-ok call channel->consume themselves.
        DeferredConsumer &consumer = channel->consume("q", tag);
        feed(BasicConsumeOKFrame(id(), tag));
        return consumer;
    }

    // Gives the method frame alone. A delivery is complete once a content header and the announced
    // octets follow, so callers append content() to it.
    std::string deliver(const std::string &tag, uint64_t deliveryTag, bool redelivered = false)
    {
        return ScriptedBroker::encode(BasicDeliverFrame(id(), tag, deliveryTag, redelivered, "amq.direct", "rk"));
    }

    ScriptedBroker broker;
    // Declared after broker, whose address it keeps, and before channel. Members are destroyed in
    // reverse, so the channel goes first, then the connection, then the broker.
    std::unique_ptr<Connection> connection = std::make_unique<Connection>(&broker, Login("u", "p"), "/");
    std::unique_ptr<Channel> channel;
    Log errors; // the channel's error callback
};

// Runs each case through three ways of cutting up the same octets. Callbacks must depend on the
// frames and not on how the input was split, so one expected log serves all three.
TEST_F(ReceiverTest, DeliveryCallbacksComeInOrderForAnyNumberOfBodyFrames)
{
    MetaData properties;
    properties.setContentType("text/plain");
    struct Case
    {
        const char *name;
        size_t size;
        // Payload sizes of the body frames, which add up to size: 4088 + 4088 + 1824 = 10000.
        std::vector<size_t> pieces;
        // When false, nobody asks for the assembled message. The data callbacks and the final
        // delivered callback must come just the same.
        bool withMessage;
        Log expected;
    } cases[] = {
        {"empty body",
         0,
         {},
         true,
         {"begin amq.direct rk", "size 0", "headers text/plain", "message 7 again amq.direct rk 0 text/plain",
          "delivered 7 again"}},
        {"one frame",
         5,
         {5},
         true,
         {"begin amq.direct rk", "size 5", "headers text/plain", "data 5", "message 7 again amq.direct rk 5 text/plain",
          "delivered 7 again"}},
        {"three frames",
         10000,
         {4088, 4088, 1824},
         true,
         {"begin amq.direct rk", "size 10000", "headers text/plain", "data 4088", "data 4088", "data 1824",
          "message 7 again amq.direct rk 10000 text/plain", "delivered 7 again"}},
        {"uneven frames",
         10,
         {1, 8, 1},
         true,
         {"begin amq.direct rk", "size 10", "headers text/plain", "data 1", "data 8", "data 1",
          "message 7 again amq.direct rk 10 text/plain", "delivered 7 again"}},
        {"empty body, no message callback",
         0,
         {},
         false,
         {"begin amq.direct rk", "size 0", "headers text/plain", "delivered 7 again"}},
        {"three frames, no message callback",
         10000,
         {4088, 4088, 1824},
         false,
         {"begin amq.direct rk", "size 10000", "headers text/plain", "data 4088", "data 4088", "data 1824",
          "delivered 7 again"}},
    };
    enum Feeding
    {
        Whole,
        PerFrame,
        // Most feeds then end in the middle of a frame, so a frame must be acted on once, when its
        // last octet has arrived.
        ByteByByte
    };
    for (const Case &c : cases)
    {
        for (Feeding feeding : {Whole, PerFrame, ByteByByte})
        {
            SCOPED_TRACE(std::string(c.name) + ", feeding " + std::to_string(feeding));
            // Local to one round although the callbacks hold references to it, so the consumer
            // must be gone from the channel before the round ends.
            Log log;
            std::vector<std::string> bodies;
            DeferredConsumer &consumer = consume("ctag");
            recordPieces(consumer, log);
            if (c.withMessage)
                recordMessages(consumer, log, &bodies);
            else
                consumer.onDelivered([&log](uint64_t tag, bool again) {
                    log.push_back("delivered " + std::to_string(tag) + (again ? " again" : ""));
                });

            std::string body = makeBody(c.size);
            // With no pieces, content() returns the header alone, still announcing the full size.
            // Delivery, header and body frames thus stay separate entries that can be fed one by
            // one.
            std::vector<std::string> frames{deliver("ctag", 7, true), content(id(), body, {}, properties)};
            size_t offset = 0;
            for (size_t piece : c.pieces)
            {
                frames.push_back(ScriptedBroker::encode(BodyFrame(id(), body.data() + offset, uint32_t(piece))));
                offset += piece;
            }
            std::string all;
            for (auto &frame : frames) all += frame;
            if (feeding == Whole) feed(all);
            if (feeding == PerFrame)
                for (auto &frame : frames) feed(frame);
            if (feeding == ByteByByte)
                for (char octet : all) feed(std::string(1, octet));

            EXPECT_EQ(log, c.expected);
            if (c.withMessage)
            {
                // Stops here if no message or several were logged, since the next line reads
                // bodies[0].
                ASSERT_EQ(bodies.size(), 1u);
                EXPECT_EQ(bodies[0], body);
            }
            // A connection error would show up as an event, so this also proves that the input was
            // accepted.
            EXPECT_TRUE(broker.events.empty());
            // the next delivery starts afresh
            log.clear();
            // A different tag, size and redelivered flag from the first delivery: anything left
            // over from it, such as the flag, would change the last entry.
            feed(deliver("ctag", 8) + content(id(), "xy", {2}, properties));
            EXPECT_EQ(log.back(), "delivered 8");
            // The next round uses the same tag on the same channel, so this consumer has to be
            // removed first, together with its references to this round's log and bodies.
            channel->cancel("ctag");
            feed(BasicCancelOKFrame(id(), "ctag"));
        }
    }
}

// Compares addresses: a message body that lies inside the parsed buffer was not copied, one that
// lies outside it was assembled elsewhere.
TEST_F(ReceiverTest, BodyInOneFrameIsHandedOverWithoutACopy)
{
    DeferredConsumer &consumer = consume("ctag");
    const char *begin = nullptr;
    const char *end = nullptr;
    std::vector<bool> inside;
    // Captures begin and end by reference, because the buffer whose bounds they hold is created
    // further down.
    consumer.onMessage([&](const Message &message, uint64_t, bool) {
        inside.push_back(message.body() >= begin && message.body() + message.bodySize() <= end);
    });
    std::string one = deliver("ctag", 1) + content(id(), makeBody(100), {100});
    // The two payloads of 60 and 40 octets are separated by frame octets in the buffer, so a
    // contiguous body of 100 cannot point into it.
    std::string two = deliver("ctag", 2) + content(id(), makeBody(100), {60, 40});
    StringBuffer buffer(one + two);
    // Taken before parsing and from the very buffer that is parsed. That is why the test calls
    // parse itself instead of going through feed, which would not reveal the address.
    begin = buffer.data(0, buffer.size());
    end = begin + buffer.size();
    // Both deliveries are made of whole frames, so no octet may be left unconsumed.
    EXPECT_EQ(connection->parse(buffer), buffer.size());
    EXPECT_EQ(inside, (std::vector<bool>{true, false}));
}

// An empty tag leaves the choice to the broker. Deliveries must then be matched to the tag that
// consume-ok carries, not to the one in the request.
TEST_F(ReceiverTest, ConsumerIsRegisteredUnderTheTagOfConsumeOk)
{
    Log log;
    DeferredConsumer &consumer = channel->consume("queue", "", noack | exclusive | nolocal);
    // Both forms of the success callback are set, and the expected log holds just the one with the
    // tag: the typed callback takes precedence over the plain one.
    consumer.onSuccess([&log](const std::string &tag) { log.push_back("consuming " + tag); }).onSuccess([&log] {
        log.push_back("plain success");
    });
    recordMessages(consumer, log);
    auto written = broker.take();
    ASSERT_EQ(written.size(), 1u);
    // The three flags appear as the three true fields of the expected frame, and the arguments are
    // an empty table.
    EXPECT_EQ(written[0].octets,
              ScriptedBroker::encode(BasicConsumeFrame(id(), "queue", "", true, true, true, false, Table())));

    feed(BasicConsumeOKFrame(id(), "amq.ctag-1"));
    feed(deliver("amq.ctag-1", 1) + content(id(), "abc", {3}));
    // the requested tag is not registered: the delivery and its content are dropped
    feed(deliver("", 2) + content(id(), "abc", {3}));
    // An empty message directly after the dropped one shows that skipping foreign content leaves
    // the channel ready for its own next delivery.
    feed(deliver("amq.ctag-1", 3) + content(id(), "", {}));
    EXPECT_EQ(log, (Log{"consuming amq.ctag-1", "message 1 amq.direct rk 3 ", "delivered 1",
                        "message 3 amq.direct rk 0 ", "delivered 3"}));
    EXPECT_TRUE(broker.events.empty());

    // without the typed callback the plain one reports consume-ok
    Log plain;
    channel->consume("queue", "mine").onSuccess([&plain] { plain.push_back("plain success"); });
    feed(BasicConsumeOKFrame(id(), "mine"));
    EXPECT_EQ(plain, (Log{"plain success"}));
}

// Covers both ways a request can fail: while it is waiting for its answer, and at the moment it is
// made.
TEST_F(ReceiverTest, FailedRequestsReportTheirErrorOnceAndNeverReceive)
{
    Log log;
    auto note = [&log](const char *message) { log.push_back(message); };
    // pending when the broker closes the channel: the consume gets the broker's text, the get the follow-up
    channel->consume("q", "ctag").onError(note).onMessage([&log](const Message &, uint64_t, bool) {
        log.push_back("message");
    });
    channel->get("q").onError(note);
    feed(ScriptedBroker::encode(ChannelCloseFrame(id(), 404, "NOT_FOUND", 60, 20)));
    // A late consume-ok must not register a consumer that has already failed, and so the delivery
    // after it finds no receiver.
    feed(BasicConsumeOKFrame(id(), "ctag"));
    feed(deliver("ctag", 1) + content(id(), "abc", {3}));
    EXPECT_EQ(log, (Log{"NOT_FOUND", "Channel is in error state"}));
    // asked for on the closed channel: failed at once
    log.clear();
    // Nothing is fed between these requests and the check. They have failed before onError is set,
    // so the setter itself has to deliver the error.
    channel->consume("q", "ctag").onError(note);
    channel->get("q").onError(note);
    EXPECT_EQ(log, (Log{"Frame could not be sent", "Frame could not be sent"}));
    // The channel's own handler ran once, for the close. The two requests made afterwards reported
    // to their own callbacks and added nothing here.
    EXPECT_EQ(errors, (Log{"NOT_FOUND"}));
}

// Both cases use the same tag on the same channel, so the second also shows that the first left
// the tag free.
TEST_F(ReceiverTest, CancelledConsumersLeaveTheChannel)
{
    struct Case
    {
        const char *name;
        bool byBroker;
        Log expected;
    } cases[] = {
        {"broker cancels", true, {"cancelled ctag", "finalized"}},
        // the client's own cancel is reported by its result, not by the consumer
        {"client cancels", false, {"finalized", "cancel-ok ctag"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Log log;
        consume("ctag")
            .onCancelled([&log](const std::string &tag) { log.push_back("cancelled " + tag); })
            .onFinalize([&log] { log.push_back("finalized"); })
            .onDelivered([&log](uint64_t tag, bool) { log.push_back("delivered " + std::to_string(tag)); });
        // Proves that the consumer does receive before the cancel, so that its silence afterwards
        // means something.
        feed(deliver("ctag", 1) + content(id(), "", {}));
        EXPECT_EQ(log, (Log{"delivered 1"}));
        log.clear();
        if (c.byBroker)
        {
            feed(BasicCancelFrame(id(), "ctag", false));
        }
        else
        {
            // The consumer is finalized before the cancel reports success, so by the time
            // cancel-ok is logged the consumer's callbacks are finished.
            channel->cancel("ctag").onSuccess([&log](const std::string &tag) { log.push_back("cancel-ok " + tag); });
            feed(BasicCancelOKFrame(id(), "ctag"));
        }
        feed(deliver("ctag", 2) + content(id(), "abc", {3}));
        // a cancel for a tag that is not registered is ignored
        feed(BasicCancelFrame(id(), "ctag", false));
        // The delivery with tag 2 must leave no entry. The broker's extra cancel must not produce
        // a second "cancelled" or "finalized" either.
        EXPECT_EQ(log, c.expected);
        EXPECT_TRUE(broker.events.empty());
        EXPECT_TRUE(errors.empty());
    }
}

TEST_F(ReceiverTest, GetReportsTheCountBeforeTheMessageOrAnEmptyQueue)
{
    Log log;
    // Callbacks are set on two gets at once, each logging to the same list, so an answer given to
    // the wrong get would show up there.
    DeferredGet &first = channel->get("q", noack);
    // The plain success callback is set to show that it stays silent: neither expected log
    // contains it, because count, message and empty already report the outcome.
    first.onCount([&log](uint32_t count) { log.push_back("count " + std::to_string(count)); })
        .onEmpty([&log] { log.push_back("empty"); })
        .onSuccess([&log] { log.push_back("plain success"); });
    recordMessages(recordPieces(first, log), log);
    DeferredGet &second = channel->get("q");
    second.onCount([&log](uint32_t count) { log.push_back("count " + std::to_string(count)); })
        .onEmpty([&log] { log.push_back("empty"); })
        .onSuccess([&log] { log.push_back("plain success"); });
    // the second get waits behind the first
    auto written = broker.take();
    // One frame although two gets were made: the channel holds the second back until the first is
    // answered.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].octets, ScriptedBroker::encode(BasicGetFrame(id(), "q", true)));

    MetaData properties;
    properties.setContentType("application/json");
    // 5000 octets need two frames at this frame size, 4088 + 912.
    std::string body = makeBody(5000);
    feed(ScriptedBroker::encode(BasicGetOKFrame(id(), 3, true, "ex", "key", 7)) +
         content(id(), body, {4088, 912}, properties));
    EXPECT_EQ(log, (Log{"count 7", "begin ex key", "size 5000", "headers application/json", "data 4088", "data 912",
                        "message 3 again ex key 5000 application/json", "delivered 3 again"}));
    written = broker.take();
    ASSERT_EQ(written.size(), 1u);
    // Differs from the first request in its last field, which is true for noack, so the two gets
    // cannot be confused.
    EXPECT_EQ(written[0].octets, ScriptedBroker::encode(BasicGetFrame(id(), "q", false)));

    log.clear();
    feed(BasicGetEmptyFrame(id()));
    // An empty queue is reported as a count of zero first and then as empty.
    EXPECT_EQ(log, (Log{"count 0", "empty"}));
    // content without a current receiver is dropped
    feed(content(id(), "abc", {3}));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_TRUE(broker.events.empty());
}

// One recall receiver serves successive returns, so the second return below must start clean after
// the first.
TEST_F(ReceiverTest, ReturnedMessagesReportTheReplyThenTheContent)
{
    // without recall a returned message is dropped with its content
    feed(ScriptedBroker::encode(BasicReturnFrame(id(), 312, "NO_ROUTE", "ex", "nowhere")) + content(id(), "abc", {3}));
    EXPECT_TRUE(broker.events.empty());

    Log log;
    DeferredRecall &recall = channel->recall();
    // Asking again yields the same object. Callbacks set through either reference therefore end up
    // in one place.
    EXPECT_EQ(&channel->recall(), &recall);
    std::vector<std::string> bodies;
    recordPieces(recall, log)
        .onReply([&log](int16_t code, const std::string &text) {
            log.push_back("reply " + std::to_string(code) + " " + text);
        })
        .onReturned([&](const Message &message, int16_t code, const std::string &text) {
            log.push_back("returned " + std::to_string(code) + " " + text + " " + message.routingKey());
            // Copied inside the callback, because a body that came in one frame may lie in the
            // input buffer, which does not outlast the feed.
            bodies.emplace_back(message.body(), size_t(message.bodySize()));
        })
        .onComplete([&log] { log.push_back("complete"); });
    std::string body = makeBody(6000);
    feed(ScriptedBroker::encode(BasicReturnFrame(id(), 312, "NO_ROUTE", "ex", "nowhere")) +
         content(id(), body, {4088, 1912}));
    // A return with an empty body sends no body frame, so the header alone has to complete the
    // message.
    feed(ScriptedBroker::encode(BasicReturnFrame(id(), 313, "NO_CONSUMERS", "ex", "idle")) + content(id(), "", {}));
    EXPECT_EQ(log, (Log{"reply 312 NO_ROUTE", "begin ex nowhere", "size 6000", "headers ", "data 4088", "data 1912",
                        "returned 312 NO_ROUTE nowhere", "complete", "reply 313 NO_CONSUMERS", "begin ex idle",
                        "size 0", "headers ", "returned 313 NO_CONSUMERS idle", "complete"}));
    EXPECT_EQ(bodies, (std::vector<std::string>{body, ""}));
    EXPECT_TRUE(broker.events.empty());
}

TEST_F(ReceiverTest, ContentThatBreaksTheRulesFailsTheConnection)
{
    // The limit applies to messages that are assembled in memory and is inclusive: 536870912
    // octets are accepted, one more is refused.
    const uint64_t limit = DeferredReceiver::maxMessageSize;
    const uint64_t largest = std::numeric_limits<uint64_t>::max();
    // Longer than the ten octets most cases announce, so that the excess pieces, up to twelve
    // octets in all, are real memory.
    std::string body = makeBody(20);
    // The scripts in the table are built before any channel exists, so the number is fixed here
    // and checked once the channel is open.
    const uint16_t id = 1; // the first channel of each fresh connection
    struct Case
    {
        const char *name;
        // Decides whether the body has to be assembled. The size limit depends on this, the check
        // against the announced size does not.
        bool withMessage;
        std::string script; // after the delivery
        Log expected;       // the receiver's callbacks
        std::string error;  // empty: none
    } cases[] = {
        {"body past the announced size",
         true,
         content(id, 10, body, {11}),
         {"size 10"},
         "content body frame exceeds the announced body size"},
        {"second body past the rest",
         true,
         content(id, 10, body, {6, 6}),
         {"size 10", "data 6"},
         "content body frame exceeds the announced body size"},
        {"body past the size, no message callback",
         false,
         content(id, 10, body, {4, 7}),
         {"size 10", "data 4"},
         "content body frame exceeds the announced body size"},
        {"body before its header",
         true,
         ScriptedBroker::encode(BodyFrame(id, body.data(), 4)),
         {},
         "unexpected content body frame"},
        {"second header",
         true,
         content(id, 10, body, {4}) + content(id, 10, body, {6}),
         {"size 10", "data 4"},
         "unexpected content header frame"},
        {"size past the assembly limit",
         true,
         content(id, limit + 1, body, {4}),
         {},
         "message body of 536870913 bytes is too large to assemble"},
        {"largest size",
         true,
         content(id, largest, body, {4}),
         {},
         "message body of 18446744073709551615 bytes is too large to assemble"},
        // nothing is allocated for a body that is streamed
        {"largest size, no message callback",
         false,
         content(id, largest, body, {4, 4}),
         {"size 18446744073709551615", "data 4", "data 4"},
         ""},
        {"size at the assembly limit", true, content(id, limit, body, {}), {"size 536870912"}, ""},
        // the half that arrived would be dropped without a word
        {"delivery before the body is complete",
         true,
         content(id, 10, body, {4}) + ScriptedBroker::encode(BasicDeliverFrame(id, "ctag", 2, false, "", "q")),
         {"size 10", "data 4"},
         "message announced before the previous one was complete"},
        {"get-ok before the body is complete",
         true,
         content(id, 10, body, {4}) + ScriptedBroker::encode(BasicGetOKFrame(id, 2, false, "", "q", 0)),
         {"size 10", "data 4"},
         "message announced before the previous one was complete"},
        {"return before the body is complete",
         true,
         content(id, 10, body, {4}) + ScriptedBroker::encode(BasicReturnFrame(id, 312, "NO_ROUTE", "", "q")),
         {"size 10", "data 4"},
         "message announced before the previous one was complete"},
        {"delivery after an empty body",
         true,
         content(id, 0, body, {}) + ScriptedBroker::encode(BasicDeliverFrame(id, "ctag", 2, false, "", "q")),
         {"size 0", "message", "delivered"},
         ""},
    };
    // A violation ends the whole connection, so each case gets its own broker, connection and
    // channel instead of the fixture's.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedBroker broker;
        Connection connection(&broker, Login("u", "p"), "/");
        broker.handshake(connection, 0, 4096);
        Channel channel(&connection);
        ASSERT_EQ(channel.id(), id);
        broker.openOk(connection, id);
        Log log, errors;
        channel.onError([&errors](const char *message) { errors.push_back(message); });
        DeferredConsumer &consumer = channel.consume("q", "ctag");
        broker.feed(connection, BasicConsumeOKFrame(channel.id(), "ctag"));
        consumer.onSize([&log](uint64_t size) { log.push_back("size " + std::to_string(size)); })
            .onData([&log](const char *, uint64_t size) { log.push_back("data " + std::to_string(size)); })
            .onDelivered([&log](uint64_t, bool) { log.push_back("delivered"); });
        if (c.withMessage) consumer.onMessage([&log](const Message &, uint64_t, bool) { log.push_back("message"); });
        // Drops the events of the handshake, so the error is the single event expected in a
        // failing case.
        broker.events.clear();
        broker.feed(connection,
                    ScriptedBroker::encode(BasicDeliverFrame(channel.id(), "ctag", 1, false, "", "q")) + c.script);
        // The offending frame itself must not reach the receiver. For an announced 10 with pieces
        // of 6 and 6, the total of 12 is too much, so "data 6" is logged once. A refused size is
        // not even reported through onSize.
        EXPECT_EQ(log, c.expected);
        if (c.error.empty())
        {
            // These scripts may stop with a message unfinished: waiting for more octets is not an
            // error.
            EXPECT_TRUE(broker.events.empty());
            EXPECT_TRUE(errors.empty());
        }
        else
        {
            // The same text reaches the connection's handler and the channel's, each exactly once,
            // and the channel can no longer be used.
            EXPECT_EQ(broker.events, (Log{"error:" + c.error}));
            EXPECT_EQ(errors, (Log{c.error}));
            EXPECT_FALSE(channel.usable());
        }
    }
}

// Every callback of every receiver, with the connection, the channel handle
// or both destroyed inside it: what the frame still owes runs, nothing is
// touched afterwards (AddressSanitizer).
TEST(ReceiverReentrancy, DestroyedInsideEachCallback)
{
    // The values index the array full below, so the two must keep the same order.
    enum Kind
    {
        Consumer,
        Get,
        GetEmpty,
        Recall
    };
    struct Case
    {
        Kind kind;
        const char *at;     // the callback that destroys
        // One frame can cause several callbacks. A header causes size and then headers, so
        // destroying in "size" still has to log "headers".
        const char *last;   // the last callback of that frame, which still runs
        // The body comes in two frames. Destroying in the first data call ends with that call, in
        // the second it ends with the message being completed.
        int occurrence = 1; // destroys in this call of that callback
    } cases[] = {
        {Consumer, "consume", "consume"},
        {Consumer, "begin", "begin"},
        {Consumer, "size", "headers"},
        {Consumer, "headers", "headers"},
        {Consumer, "data", "data"},
        {Consumer, "message", "delivered"},
        {Consumer, "delivered", "delivered"},
        {Consumer, "cancelled", "finalize"},
        {Consumer, "finalize", "finalize"},
        {Get, "count", "begin"},
        {Get, "begin", "begin"},
        {Get, "message", "delivered"},
        {Get, "delivered", "delivered"},
        {GetEmpty, "count", "empty"},
        {GetEmpty, "empty", "empty"},
        {Recall, "reply", "begin"},
        {Recall, "data", "data"},
        {Recall, "returned", "complete"},
        {Recall, "complete", "complete"},
        // the last body frame still completes its message
        {Consumer, "data", "delivered", 2},
        {Get, "data", "delivered", 2},
        {Recall, "data", "complete", 2},
    };
    // The undisturbed sequence of each kind. "data" appears twice because 6000 octets are sent as
    // 4088 + 1912.
    const Log full[] = {
        {"consume", "begin", "size", "headers", "data", "data", "message", "delivered", "cancelled", "finalize"},
        {"count", "begin", "size", "headers", "data", "data", "message", "delivered"},
        {"count", "empty"},
        {"reply", "begin", "size", "headers", "data", "data", "returned", "complete"},
    };
    enum Victim
    {
        TheConnection,
        TheChannel,
        Both
    };
    const std::string body = makeBody(6000);
    for (Victim victim : {TheConnection, TheChannel, Both})
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.at) + " #" + std::to_string(c.occurrence) + " of kind " +
                         std::to_string(c.kind) + ", victim " + std::to_string(victim));
            // outlives the world: the receivers' finalize callbacks log at its end
            Log log;
            int kills = 0;
            int seen = 0;
            struct World
            {
                ScriptedBroker broker;
                std::unique_ptr<Connection> connection;
                std::unique_ptr<Channel> channel;
            } world;
            auto note = [&](const char *name) {
                log.push_back(name);
                // The order of the tests matters: seen counts just the calls of the chosen
                // callback, and once something has been destroyed no further call can destroy
                // again. With occurrence 2, the first data call makes seen 1 and returns, the
                // second makes it 2 and goes on.
                if (std::string(name) != c.at || kills > 0 || ++seen < c.occurrence) return;
                // Counted before the resets, because destroying a channel can run finalize and
                // come back into this lambda.
                ++kills;
                if (victim != TheConnection) world.channel.reset();
                if (victim != TheChannel) world.connection.reset();
            };
            world.connection = std::make_unique<Connection>(&world.broker, Login("u", "p"), "/");
            world.broker.handshake(*world.connection, 0, 4096);
            world.channel = std::make_unique<Channel>(world.connection.get());
            uint16_t id = world.channel->id();
            world.broker.openOk(*world.connection, id);

            // Takes the common base class, so one helper serves consumers, gets and recalls.
            auto pieces = [&](DeferredReceiver &receiver) {
                receiver.onBegin([&](const std::string &, const std::string &) { note("begin"); })
                    .onSize([&](uint64_t) { note("size"); })
                    .onHeaders([&](const MetaData &) { note("headers"); })
                    .onData([&](const char *, uint64_t) { note("data"); });
            };
            // For consumers and gets. A recall reports its message through onReturned and
            // onComplete instead.
            auto messages = [&](DeferredExtReceiver &receiver) {
                receiver.onMessage([&](const Message &, uint64_t, bool) { note("message"); })
                    .onDelivered([&](uint64_t, bool) { note("delivered"); });
            };
            std::string script;
            std::string message = content(id, body, {4088, 1912});
            if (c.kind == Consumer)
            {
                DeferredConsumer &consumer = world.channel->consume("q", "ctag");
                consumer.onSuccess([&](const std::string &) { note("consume"); })
                    .onCancelled([&](const std::string &) { note("cancelled"); })
                    .onFinalize([&] { note("finalize"); });
                pieces(consumer);
                messages(consumer);
                // The life of a consumer in one buffer, from confirmation to cancel. Wherever it
                // is interrupted, further frames are waiting that must not be handled if the
                // connection is gone.
                script = ScriptedBroker::encode(BasicConsumeOKFrame(id, "ctag")) +
                         ScriptedBroker::encode(BasicDeliverFrame(id, "ctag", 1, false, "ex", "rk")) + message +
                         ScriptedBroker::encode(BasicCancelFrame(id, "ctag", false));
            }
            else if (c.kind == Get || c.kind == GetEmpty)
            {
                DeferredGet &get = world.channel->get("q");
                get.onCount([&](uint32_t) { note("count"); }).onEmpty([&] { note("empty"); });
                pieces(get);
                messages(get);
                script = c.kind == GetEmpty
                             ? ScriptedBroker::encode(BasicGetEmptyFrame(id))
                             : ScriptedBroker::encode(BasicGetOKFrame(id, 1, false, "ex", "rk", 0)) + message;
            }
            else
            {
                DeferredRecall &recall = world.channel->recall();
                recall.onReply([&](int16_t, const std::string &) { note("reply"); })
                    .onReturned([&](const Message &, int16_t, const std::string &) { note("returned"); })
                    .onComplete([&] { note("complete"); });
                pieces(recall);
                script = ScriptedBroker::encode(BasicReturnFrame(id, 312, "NO_ROUTE", "ex", "rk")) + message;
            }
            // a heartbeat after the script shows whether parse went on
            script += ScriptedBroker::encode(HeartbeatFrame());
            world.broker.events.clear();
            StringBuffer buffer(script);
            // A callback may empty world.connection while parse is still running, so the call goes
            // through a copy of the pointer. Afterwards raw may dangle and is not used again.
            Connection *raw = world.connection.get();
            raw->parse(buffer);

            // Catches a case whose callback was never reached, which would otherwise test nothing.
            EXPECT_EQ(kills, 1);
            if (victim == TheChannel)
            {
                // the channel closes but stays in the table: the rest of the script still reaches it
                EXPECT_EQ(log, full[c.kind]);
                // The heartbeat proves that parsing reached the end of the script, and its being
                // alone proves that no error was raised.
                EXPECT_EQ(world.broker.events, (Log{"heartbeat"}));
            }
            else
            {
                // a consumer goes with its channel, after the frame that destroyed both
                Log tail{c.last};
                // With both destroyed in "message" the log must end with "delivered", "finalize".
                // If just the connection goes, the channel handle still holds the consumer and
                // finalize is not expected yet.
                if (victim == Both && c.kind == Consumer && tail[0] != "finalize") tail.push_back("finalize");
                // Without this, a log that is too short would make the iterator below point before
                // its beginning.
                ASSERT_GE(log.size(), tail.size());
                // Comparing the end of the log is enough: a callback from any later frame would
                // have been added behind it.
                EXPECT_EQ(Log(log.end() - long(tail.size()), log.end()), tail);
                // No heartbeat, so parse stopped after the frame in which the connection was
                // destroyed.
                EXPECT_TRUE(world.broker.events.empty());
            }
            // Released by hand while note still exists. It is declared after world and so would be
            // gone before world's own destruction, yet a consumer still alive here calls it
            // through finalize.
            world.channel.reset();
            world.connection.reset();
        }
    }
}

} // namespace
} // namespace Test
} // namespace AMQP
