/*
 * Pairs a builder with a checker for each listed AMQP frame, so that a test can walk one list and
 * put the frame classes through the same round trip. A test calls build, passes the frame to
 * serialise to get its octets, then gives octets to reread, which parses them, runs the checker
 * and returns the octets written from the parsed frame. The concrete frame class is known only
 * inside the two closures that frameCase makes, which is why different classes fit in one vector.
 * The shared argument helpers and the checks repeat the same values, so a change to one needs the
 * same change in the other.
 */
#pragma once
// Every frame class with distinctive arguments, under the names of the golden
// vectors that python3-pika wrote (vectors/method_vectors.txt holds the same
// arguments). Each case builds its frame for sending and checks the accessors
// of the frame read back from octets.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>
#include <gtest/gtest.h>
#include "amqp/copiedbuffer.h"
#include "amqp/envelope.h"
#include "amqp/frames/allframes.h"
#include "amqp/metadata.h"
#include "amqp/numericfield.h"
#include "amqp/table.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{

// The flags that decide when the connection and the channel send a frame.
struct SendFlags
{
    // Has no default, so a SendFlags declared without an initialiser holds an indeterminate value
    // here until it is assigned, as frameCase does before it returns.
    bool synchronous;
    // True in the cases for start-ok, tune-ok and open, and left at its default elsewhere.
    bool handshake = false;
    // True in the connection.close case alone.
    bool shutdown = false;
};

// One case with its frame class erased: the functions speak only of Frame and of strings, while
// the class itself stays captured in their closures.
struct FrameCase
{
    // Two cases of one class differ by a suffix after a slash, for example "basic.ack" and
    // "basic.ack/multiple", so a name can serve as a key.
    std::string name;
    SendFlags flags;
    // Makes a new frame on each call and hands ownership to the caller.
    std::function<std::unique_ptr<Frame>()> build;
    // Reads octets as this case's frame class, checks its accessors and
    // returns what the frame read writes again.
    std::function<std::string(const std::string &octets)> reread;
};

// Writes the frame into a temporary buffer and copies it out. The length is passed explicitly
// because frames contain zero octets, at which a string made from the pointer alone would end.
inline std::string serialise(const Frame &frame)
{
    CopiedBuffer buffer(frame);
    return std::string(buffer.data(), buffer.size());
}

// Reads a whole frame of the given class from octets, past its ids.
template <typename FrameType>
FrameType readFrame(ReceivedFrame &received)
{
    // A method frame starts its payload with a class id and a method id, a content header with a
    // class id alone, and body and heartbeat frames with neither. The ids have to be consumed
    // here, or the constructor below would take them for the first arguments and shift what
    // follows.
    if constexpr (std::is_base_of<MethodFrame, FrameType>::value)
    {
        // Class id first, then method id. The values are dropped without a look, so this function
        // relies on its caller to name the class that matches the octets.
        received.nextUint16();
        received.nextUint16();
    }
    else if constexpr (std::is_base_of<HeaderFrame, FrameType>::value)
    {
        // Only the class id is skipped; the weight, body size and properties that follow it are
        // left to the constructor.
        received.nextUint16();
    }
    // The constructor reads from the position the branches above left, so it must come last.
    return FrameType(received);
}

// The callers have to name FrameType, because it can't be deduced from a lambda through a
// std::function parameter. Once it is given, the two lambdas convert to the parameter types.
template <typename FrameType>
FrameCase frameCase(std::string name, SendFlags flags, std::function<FrameType()> build,
                    std::function<void(const FrameType &)> check)
{
    FrameCase result;
    result.name = std::move(name);
    result.flags = flags;
    // The builder is captured by value, since the parameter is gone by the time a test calls this.
    // The frame it returns initialises the heap object, which then travels as a pointer to the
    // base class.
    result.build = [build] { return std::unique_ptr<Frame>(new FrameType(build())); };
    result.reread = [check](const std::string &octets) {
        // The buffer is declared first and so destroyed last: it outlives the frame, which may
        // refer to octets in it while it is checked and written again.
        StringBuffer buffer(octets);
        ReceivedFrame received(buffer, 0);
        // An ASSERT macro returns without a value and would not compile in a lambda that returns a
        // string, so a failure is recorded here and the steps after it still run.
        EXPECT_TRUE(received.complete());
        FrameType frame = readFrame<FrameType>(received);
        // The checker uses EXPECT macros too, so a wrong accessor doesn't keep the caller from
        // getting the rewritten octets.
        check(frame);
        // Written from the parsed values, not from the input, so fields that no accessor check
        // covers can still be compared as octets.
        return serialise(frame);
    };
    return result;
}

// The table of the vectors: "S", "I", "t" and a nested "F".
inline Table sampleTable()
{
    // The inner table is filled before it is assigned to the outer one, so its entry is there
    // whether or not that assignment copies.
    Table nested;
    nested["x"] = "y";
    Table table;
    table["alpha"] = "one";
    // The Long wrapper fixes the field as a signed 32-bit integer, which is what gives it the type
    // octet 'I' that expectSampleTable looks for.
    table.set("beta", Long(7));
    table["gamma"] = true;
    table["nested"] = nested;
    return table;
}

// Used by the checks whose builder passed sampleTable(), to show that a table came through the
// wire format with its keys, types and values.
inline void expectSampleTable(const Table &table)
{
    // Vectors compare by length and order, so an extra, missing or differently ordered key fails
    // here.
    EXPECT_EQ(table.keys(), (std::vector<std::string>{"alpha", "beta", "gamma", "nested"}));
    // The cast picks the field's string conversion, which EXPECT_EQ would not choose by itself.
    EXPECT_EQ(static_cast<const std::string &>(table.get("alpha")), "one");
    // The type is checked apart from the value, because a 7 stored in another integer width would
    // pass the next line.
    EXPECT_EQ(table.get("beta").typeID(), 'I');
    EXPECT_EQ(int32_t(table.get("beta")), 7);
    EXPECT_TRUE(table.get("gamma").isBoolean());
    const Table &nested = table.get("nested");
    EXPECT_EQ(static_cast<const std::string &>(nested.get("x")), "y");
}

// Sets the fourteen properties of the AMQP basic class, so that "header/all" has a flag bit and a
// value for each of them. The checks of that case repeat these values.
inline MetaData allProperties()
{
    MetaData metaData;
    Table headers;
    // 1700000100 is below 2147483647, the largest signed 32-bit value, so it fits a Long.
    headers.set("expires", Long(1700000100));
    metaData.setContentType("application/json");
    metaData.setContentEncoding("gzip");
    // The headers have to be complete before this call, as later changes to the local table might
    // not reach the metadata.
    metaData.setHeaders(headers);
    metaData.setDeliveryMode(2);
    metaData.setPriority(5);
    metaData.setCorrelationID("corr-9");
    metaData.setReplyTo("replies");
    // Expiration travels as text in AMQP, hence a string of digits and not a number.
    metaData.setExpiration("60000");
    metaData.setMessageID("msg-1");
    metaData.setTimestamp(1700000000);
    metaData.setTypeName("order.created");
    metaData.setUserID("guest");
    metaData.setAppID("holdvane");
    metaData.setClusterID("c1");
    return metaData;
}

inline const char *bodyText()
{
    // A literal has static storage, so the pointer given to BodyFrame stays valid after the
    // builder returns. It has 11 characters without the terminator, and the "body" case repeats
    // that number; change both together.
    return "hello, body";
}

// Makes a new, independent list on each call, in the order of the sections below. The flags of a
// case are expectations for a test to compare and are not passed to the frame; where a class has a
// no-wait argument, true goes with async and false with sync.
inline std::vector<FrameCase> frameCases()
{
    // The members not named keep their defaults, so both have handshake and shutdown false.
    const SendFlags sync{true}, async{false};
    // Lambdas that need this capture it by value, because they run after this function has
    // returned and its locals are gone.
    const Table empty;
    std::vector<FrameCase> cases;

    // connection
    cases.push_back(frameCase<ConnectionStartFrame>(
        "connection.start", sync,
        [] {
            // Capabilities go into the server properties as a table of their own, so this frame
            // carries a table within a table.
            Table capabilities;
            capabilities["publisher_confirms"] = true;
            Table server;
            server["capabilities"] = capabilities;
            server["product"] = "broker";
            server["version"] = "3.12";
            return ConnectionStartFrame(0, 9, server, "PLAIN AMQPLAIN", "en_US");
        },
        [](const ConnectionStartFrame &f) {
            EXPECT_EQ(f.versionMajor(), 0);
            EXPECT_EQ(f.versionMinor(), 9);
            // Only the product is read through an accessor; the version and the nested
            // capabilities are left to the comparison of octets.
            EXPECT_EQ(static_cast<const std::string &>(f.properties().get("product")), "broker");
            EXPECT_EQ(f.mechanisms(), "PLAIN AMQPLAIN");
            EXPECT_EQ(f.locales(), "en_US");
        }));
    cases.push_back(frameCase<ConnectionStartOKFrame>(
        "connection.start-ok", {true, true},
        [] {
            Table client;
            client["product"] = "holdvane";
            // The explicit length is needed because the response begins with a zero octet: 1 + 5 +
            // 1 + 5 = 12. Without it the string would end at that first zero and be empty.
            return ConnectionStartOKFrame(client, "PLAIN", std::string("\0guest\0guest", 12), "en_US");
        },
        [](const ConnectionStartOKFrame &f) {
            EXPECT_EQ(static_cast<const std::string &>(f.properties().get("product")), "holdvane");
            EXPECT_EQ(f.mechanism(), "PLAIN");
            // The expected value needs the same explicit length, or it would be an empty string.
            EXPECT_EQ(f.response(), std::string("\0guest\0guest", 12));
            EXPECT_EQ(f.locale(), "en_US");
        }));
    cases.push_back(frameCase<ConnectionSecureFrame>(
        "connection.secure", sync, [] { return ConnectionSecureFrame("challenge"); },
        [](const ConnectionSecureFrame &f) { EXPECT_EQ(f.challenge(), "challenge"); }));
    cases.push_back(frameCase<ConnectionSecureOKFrame>(
        "connection.secure-ok", sync, [] { return ConnectionSecureOKFrame("answer"); },
        [](const ConnectionSecureOKFrame &f) { EXPECT_EQ(f.response(), "answer"); }));
    cases.push_back(frameCase<ConnectionTuneFrame>(
        "connection.tune", sync, [] { return ConnectionTuneFrame(2047, 131072, 60); },
        [](const ConnectionTuneFrame &f) {
            EXPECT_EQ(f.channelMax(), 2047);
            // 131072 is 2 to the power of 17 and needs more than 16 bits, so a frame size cut to
            // 16 bits would come back as 0.
            EXPECT_EQ(f.frameMax(), 131072u);
            EXPECT_EQ(f.heartbeat(), 60);
        }));
    cases.push_back(frameCase<ConnectionTuneOKFrame>(
        "connection.tune-ok", {true, true}, [] { return ConnectionTuneOKFrame(2047, 131072, 30); },
        [](const ConnectionTuneOKFrame &f) {
            EXPECT_EQ(f.channelMax(), 2047);
            EXPECT_EQ(f.frameMax(), 131072u);
            // The heartbeat differs from the 60 of the tune case, so the two frames can't be
            // mistaken for each other.
            EXPECT_EQ(f.heartbeat(), 30);
        }));
    cases.push_back(frameCase<ConnectionOpenFrame>(
        "connection.open", {true, true}, [] { return ConnectionOpenFrame("/staging"); },
        [](const ConnectionOpenFrame &f) { EXPECT_EQ(f.vhost(), "/staging"); }));
    // No argument is kept to look at, so the checker is empty and the case rests on parsing the
    // frame and comparing its octets. The other cases with an empty checker work the same way.
    cases.push_back(frameCase<ConnectionOpenOKFrame>(
        "connection.open-ok", sync, [] { return ConnectionOpenOKFrame(); }, [](const ConnectionOpenOKFrame &) {}));
    cases.push_back(frameCase<ConnectionCloseFrame>(
        "connection.close", {true, false, true},
        [] { return ConnectionCloseFrame(320, "CONNECTION_FORCED - broker forced connection closure", 0, 0); },
        [](const ConnectionCloseFrame &f) {
            EXPECT_EQ(f.code(), 320);
            EXPECT_EQ(f.text(), "CONNECTION_FORCED - broker forced connection closure");
            // Zero for both ids is how AMQP says that no particular method caused the close;
            // channel.close below has the case with a cause.
            EXPECT_EQ(f.failingClass(), 0);
            EXPECT_EQ(f.failingMethod(), 0);
        }));
    cases.push_back(frameCase<ConnectionCloseOKFrame>(
        "connection.close-ok", sync, [] { return ConnectionCloseOKFrame(); }, [](const ConnectionCloseOKFrame &) {}));
    cases.push_back(frameCase<ConnectionBlockFrame>(
        "connection.blocked", sync, [] { return ConnectionBlockFrame("low on memory"); },
        [](const ConnectionBlockFrame &f) { EXPECT_EQ(f.reason(), "low on memory"); }));
    cases.push_back(frameCase<ConnectionUnblockFrame>(
        "connection.unblocked", sync, [] { return ConnectionUnblockFrame(); }, [](const ConnectionUnblockFrame &) {}));

    // channel
    cases.push_back(frameCase<ChannelOpenFrame>(
        "channel.open", sync, [] { return ChannelOpenFrame(1); },
        [](const ChannelOpenFrame &f) { EXPECT_EQ(f.channel(), 1); }));
    cases.push_back(frameCase<ChannelOpenOKFrame>(
        "channel.open-ok", sync, [] { return ChannelOpenOKFrame(1); },
        [](const ChannelOpenOKFrame &f) { EXPECT_EQ(f.channel(), 1); }));
    cases.push_back(frameCase<ChannelFlowFrame>(
        "channel.flow", sync, [] { return ChannelFlowFrame(2, true); },
        [](const ChannelFlowFrame &f) { EXPECT_TRUE(f.active()); }));
    // False here and true in channel.flow, so the two cases between them use both values of the
    // bit.
    cases.push_back(frameCase<ChannelFlowOKFrame>(
        "channel.flow-ok", sync, [] { return ChannelFlowOKFrame(2, false); },
        [](const ChannelFlowOKFrame &f) { EXPECT_FALSE(f.active()); }));
    cases.push_back(frameCase<ChannelCloseFrame>(
        "channel.close", sync, [] { return ChannelCloseFrame(3, 404, "NOT_FOUND - no queue 'missing'", 50, 10); },
        [](const ChannelCloseFrame &f) {
            EXPECT_EQ(f.channel(), 3);
            EXPECT_EQ(f.code(), 404);
            EXPECT_EQ(f.text(), "NOT_FOUND - no queue 'missing'");
            // Class 50 with method 10 is queue.declare, the method that this close blames. The two
            // numbers differ, so swapping them would fail.
            EXPECT_EQ(f.failingClass(), 50);
            EXPECT_EQ(f.failingMethod(), 10);
        }));
    cases.push_back(frameCase<ChannelCloseOKFrame>(
        "channel.close-ok", sync, [] { return ChannelCloseOKFrame(3); },
        [](const ChannelCloseOKFrame &f) { EXPECT_EQ(f.channel(), 3); }));

    // exchange
    cases.push_back(frameCase<ExchangeDeclareFrame>(
        "exchange.declare", async,
        [] { return ExchangeDeclareFrame(5, "orders", "topic", true, false, true, false, true, sampleTable()); },
        [](const ExchangeDeclareFrame &f) {
            EXPECT_EQ(f.name(), "orders");
            EXPECT_EQ(f.exchangeType(), "topic");
            // The five flags share one octet, the first in the lowest bit. True, false, true,
            // false, true gives 1 + 4 + 16 = 21, so a shift by one place or a swap of neighbours
            // changes what the accessors return.
            EXPECT_TRUE(f.passive());
            EXPECT_FALSE(f.durable());
            EXPECT_TRUE(f.autoDelete());
            EXPECT_FALSE(f.internal());
            EXPECT_TRUE(f.noWait());
            expectSampleTable(f.arguments());
        }));
    // The same flags inverted, 2 + 8 = 10, so that each flag is seen both set and clear. No-wait
    // is now false, which makes the frame synchronous.
    cases.push_back(frameCase<ExchangeDeclareFrame>(
        "exchange.declare/other-bits", sync,
        [empty] { return ExchangeDeclareFrame(5, "orders", "fanout", false, true, false, true, false, empty); },
        [](const ExchangeDeclareFrame &f) {
            EXPECT_FALSE(f.passive());
            EXPECT_TRUE(f.durable());
            EXPECT_FALSE(f.autoDelete());
            EXPECT_TRUE(f.internal());
            EXPECT_FALSE(f.noWait());
            // An empty table still has to be written and read, as a length of zero with no fields
            // after it.
            EXPECT_TRUE(f.arguments().keys().empty());
        }));
    cases.push_back(frameCase<ExchangeDeclareOKFrame>(
        "exchange.declare-ok", sync, [] { return ExchangeDeclareOKFrame(5); }, [](const ExchangeDeclareOKFrame &) {}));
    cases.push_back(frameCase<ExchangeDeleteFrame>(
        "exchange.delete", sync, [] { return ExchangeDeleteFrame(5, "orders", true, false); },
        [](const ExchangeDeleteFrame &f) {
            EXPECT_EQ(f.name(), "orders");
            EXPECT_TRUE(f.ifUnused());
            EXPECT_FALSE(f.noWait());
        }));
    // Both flags are the reverse of the case before, and with no-wait set no reply is expected.
    cases.push_back(frameCase<ExchangeDeleteFrame>(
        "exchange.delete/no-wait", async, [] { return ExchangeDeleteFrame(5, "orders", false, true); },
        [](const ExchangeDeleteFrame &f) {
            EXPECT_FALSE(f.ifUnused());
            EXPECT_TRUE(f.noWait());
        }));
    cases.push_back(frameCase<ExchangeDeleteOKFrame>(
        "exchange.delete-ok", sync, [] { return ExchangeDeleteOKFrame(5); }, [](const ExchangeDeleteOKFrame &) {}));
    cases.push_back(frameCase<ExchangeBindFrame>(
        "exchange.bind", async, [] { return ExchangeBindFrame(6, "target", "origin", "key.#", true, sampleTable()); },
        [](const ExchangeBindFrame &f) {
            // Destination comes before source in the argument list. The two names differ, so
            // exchanging them would be noticed.
            EXPECT_EQ(f.destination(), "target");
            EXPECT_EQ(f.source(), "origin");
            EXPECT_EQ(f.routingKey(), "key.#");
            EXPECT_TRUE(f.noWait());
            expectSampleTable(f.arguments());
        }));
    cases.push_back(frameCase<ExchangeBindOKFrame>(
        "exchange.bind-ok", sync, [] { return ExchangeBindOKFrame(6); }, [](const ExchangeBindOKFrame &) {}));
    cases.push_back(frameCase<ExchangeUnbindFrame>(
        "exchange.unbind", sync, [empty] { return ExchangeUnbindFrame(6, "target", "origin", "key.*", false, empty); },
        [](const ExchangeUnbindFrame &f) {
            EXPECT_EQ(f.destination(), "target");
            EXPECT_EQ(f.source(), "origin");
            EXPECT_EQ(f.routingKey(), "key.*");
            EXPECT_FALSE(f.noWait());
        }));
    cases.push_back(frameCase<ExchangeUnbindOKFrame>(
        "exchange.unbind-ok", sync, [] { return ExchangeUnbindOKFrame(6); }, [](const ExchangeUnbindOKFrame &) {}));

    // queue
    cases.push_back(frameCase<QueueDeclareFrame>(
        "queue.declare", async,
        [] { return QueueDeclareFrame(7, "delayed", true, false, true, false, true, sampleTable()); },
        [](const QueueDeclareFrame &f) {
            EXPECT_EQ(f.name(), "delayed");
            // The flags alternate as in exchange.declare, but here exclusive stands third and
            // auto-delete fourth. The next case inverts them.
            EXPECT_TRUE(f.passive());
            EXPECT_FALSE(f.durable());
            EXPECT_TRUE(f.exclusive());
            EXPECT_FALSE(f.autoDelete());
            EXPECT_TRUE(f.noWait());
            expectSampleTable(f.arguments());
        }));
    cases.push_back(frameCase<QueueDeclareFrame>(
        "queue.declare/other-bits", sync,
        [empty] { return QueueDeclareFrame(7, "", false, true, false, true, false, empty); },
        [](const QueueDeclareFrame &f) {
            // An empty name is valid in AMQP and asks the broker to choose one, so it must come
            // back empty.
            EXPECT_EQ(f.name(), "");
            EXPECT_FALSE(f.passive());
            EXPECT_TRUE(f.durable());
            EXPECT_FALSE(f.exclusive());
            EXPECT_TRUE(f.autoDelete());
            EXPECT_FALSE(f.noWait());
        }));
    cases.push_back(frameCase<QueueDeclareOKFrame>(
        "queue.declare-ok", sync, [] { return QueueDeclareOKFrame(7, "amq.gen-JzTY20BRgKO", 4000000000u, 3); },
        [](const QueueDeclareOKFrame &f) {
            EXPECT_EQ(f.name(), "amq.gen-JzTY20BRgKO");
            // 4000000000 is above 2147483647, so it holds only in an unsigned 32-bit count; read
            // as signed it would be -294967296.
            EXPECT_EQ(f.messageCount(), 4000000000u);
            EXPECT_EQ(f.consumerCount(), 3u);
        }));
    cases.push_back(frameCase<QueueBindFrame>(
        "queue.bind", async, [] { return QueueBindFrame(7, "delayed", "orders", "eu.#", true, sampleTable()); },
        [](const QueueBindFrame &f) {
            EXPECT_EQ(f.name(), "delayed");
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "eu.#");
            EXPECT_TRUE(f.noWait());
            expectSampleTable(f.arguments());
        }));
    cases.push_back(frameCase<QueueBindOKFrame>(
        "queue.bind-ok", sync, [] { return QueueBindOKFrame(7); }, [](const QueueBindOKFrame &) {}));
    cases.push_back(frameCase<QueuePurgeFrame>(
        "queue.purge", async, [] { return QueuePurgeFrame(7, "delayed", true); },
        [](const QueuePurgeFrame &f) {
            EXPECT_EQ(f.name(), "delayed");
            EXPECT_TRUE(f.noWait());
        }));
    // 123456 needs more than 16 bits, so a count read too short would differ.
    cases.push_back(frameCase<QueuePurgeOKFrame>(
        "queue.purge-ok", sync, [] { return QueuePurgeOKFrame(7, 123456); },
        [](const QueuePurgeOKFrame &f) { EXPECT_EQ(f.messageCount(), 123456u); }));
    cases.push_back(frameCase<QueueDeleteFrame>(
        "queue.delete", async, [] { return QueueDeleteFrame(7, "delayed", true, false, true); },
        [](const QueueDeleteFrame &f) {
            EXPECT_EQ(f.name(), "delayed");
            // True, false, true packs to 1 + 4 = 5, and the if-empty case after it gives 2, the
            // inverse.
            EXPECT_TRUE(f.ifUnused());
            EXPECT_FALSE(f.ifEmpty());
            EXPECT_TRUE(f.noWait());
        }));
    cases.push_back(frameCase<QueueDeleteFrame>(
        "queue.delete/if-empty", sync, [] { return QueueDeleteFrame(7, "delayed", false, true, false); },
        [](const QueueDeleteFrame &f) {
            EXPECT_FALSE(f.ifUnused());
            EXPECT_TRUE(f.ifEmpty());
            EXPECT_FALSE(f.noWait());
        }));
    cases.push_back(frameCase<QueueDeleteOKFrame>(
        "queue.delete-ok", sync, [] { return QueueDeleteOKFrame(7, 42); },
        [](const QueueDeleteOKFrame &f) { EXPECT_EQ(f.messageCount(), 42u); }));
    // This method has no no-wait argument in AMQP, so there is no asynchronous variant to list.
    cases.push_back(frameCase<QueueUnbindFrame>(
        "queue.unbind", sync, [] { return QueueUnbindFrame(7, "delayed", "orders", "eu.#", sampleTable()); },
        [](const QueueUnbindFrame &f) {
            EXPECT_EQ(f.name(), "delayed");
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "eu.#");
            expectSampleTable(f.arguments());
        }));
    cases.push_back(frameCase<QueueUnbindOKFrame>(
        "queue.unbind-ok", sync, [] { return QueueUnbindOKFrame(7); }, [](const QueueUnbindOKFrame &) {}));

    // basic
    cases.push_back(frameCase<BasicQosFrame>(
        "basic.qos", sync, [] { return BasicQosFrame(9, -1, true); },
        [](const BasicQosFrame &f) {
            // The builder passes no prefetch size, so the frame has to supply the zero itself.
            EXPECT_EQ(f.prefetchSize(), 0u);
            // The -1 given to the builder becomes 65535 as an unsigned 16-bit number, 65536 - 1,
            // and is expected back in that form.
            EXPECT_EQ(f.prefetchCount(), 65535);
            EXPECT_TRUE(f.global());
        }));
    cases.push_back(frameCase<BasicQosOKFrame>(
        "basic.qos-ok", sync, [] { return BasicQosOKFrame(9); }, [](const BasicQosOKFrame &) {}));
    cases.push_back(frameCase<BasicConsumeFrame>(
        "basic.consume", sync,
        [] { return BasicConsumeFrame(9, "delayed", "ctag-1", true, false, true, false, sampleTable()); },
        [](const BasicConsumeFrame &f) {
            EXPECT_EQ(f.queue(), "delayed");
            EXPECT_EQ(f.consumerTag(), "ctag-1");
            // Four flags in one octet: true, false, true, false gives 1 + 4 = 5. The other-bits
            // case has 2 + 8 = 10 and an empty consumer tag.
            EXPECT_TRUE(f.noLocal());
            EXPECT_FALSE(f.noAck());
            EXPECT_TRUE(f.exclusive());
            EXPECT_FALSE(f.noWait());
            expectSampleTable(f.arguments());
        }));
    cases.push_back(frameCase<BasicConsumeFrame>(
        "basic.consume/other-bits", async,
        [empty] { return BasicConsumeFrame(9, "delayed", "", false, true, false, true, empty); },
        [](const BasicConsumeFrame &f) {
            EXPECT_EQ(f.consumerTag(), "");
            EXPECT_FALSE(f.noLocal());
            EXPECT_TRUE(f.noAck());
            EXPECT_FALSE(f.exclusive());
            EXPECT_TRUE(f.noWait());
        }));
    cases.push_back(frameCase<BasicConsumeOKFrame>(
        "basic.consume-ok", sync, [] { return BasicConsumeOKFrame(9, "amq.ctag-Xy1"); },
        [](const BasicConsumeOKFrame &f) { EXPECT_EQ(f.consumerTag(), "amq.ctag-Xy1"); }));
    cases.push_back(frameCase<BasicCancelFrame>(
        "basic.cancel", async, [] { return BasicCancelFrame(9, "amq.ctag-Xy1", true); },
        [](const BasicCancelFrame &f) {
            EXPECT_EQ(f.consumerTag(), "amq.ctag-Xy1");
            EXPECT_TRUE(f.noWait());
        }));
    cases.push_back(frameCase<BasicCancelOKFrame>(
        "basic.cancel-ok", sync, [] { return BasicCancelOKFrame(9, "amq.ctag-Xy1"); },
        [](const BasicCancelOKFrame &f) { EXPECT_EQ(f.consumerTag(), "amq.ctag-Xy1"); }));
    // Publishing has no reply method in AMQP, so both publish cases are asynchronous whatever
    // their flags.
    cases.push_back(frameCase<BasicPublishFrame>(
        "basic.publish", async, [] { return BasicPublishFrame(9, "orders", "eu.de.berlin", true, false); },
        [](const BasicPublishFrame &f) {
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "eu.de.berlin");
            EXPECT_TRUE(f.mandatory());
            EXPECT_FALSE(f.immediate());
        }));
    cases.push_back(frameCase<BasicPublishFrame>(
        "basic.publish/immediate", async, [] { return BasicPublishFrame(9, "", "reply-queue", false, true); },
        [](const BasicPublishFrame &f) {
            // The empty exchange name stands for the default exchange, which routes by queue name,
            // and it has to survive as an empty string.
            EXPECT_EQ(f.exchange(), "");
            EXPECT_FALSE(f.mandatory());
            EXPECT_TRUE(f.immediate());
        }));
    cases.push_back(frameCase<BasicReturnFrame>(
        "basic.return", sync, [] { return BasicReturnFrame(9, 312, "NO_ROUTE", "orders", "nowhere"); },
        [](const BasicReturnFrame &f) {
            EXPECT_EQ(f.code(), 312);
            EXPECT_EQ(f.text(), "NO_ROUTE");
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "nowhere");
        }));
    cases.push_back(frameCase<BasicDeliverFrame>(
        "basic.deliver", sync,
        [] { return BasicDeliverFrame(9, "amq.ctag-Xy1", 0x0102030405060708, true, "orders", "eu.de"); },
        [](const BasicDeliverFrame &f) {
            EXPECT_EQ(f.consumerTag(), "amq.ctag-Xy1");
            // The eight octets of the tag are all different, so a wrong byte order or a lost half
            // shows in the value.
            EXPECT_EQ(f.deliveryTag(), 0x0102030405060708u);
            EXPECT_TRUE(f.redelivered());
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "eu.de");
        }));
    cases.push_back(frameCase<BasicGetFrame>(
        "basic.get", sync, [] { return BasicGetFrame(9, "delayed", true); },
        [](const BasicGetFrame &f) {
            EXPECT_EQ(f.queue(), "delayed");
            EXPECT_TRUE(f.noAck());
        }));
    cases.push_back(frameCase<BasicGetOKFrame>(
        "basic.get-ok", sync, [] { return BasicGetOKFrame(9, 0x8000000000000001, false, "orders", "eu.fr", 17); },
        [](const BasicGetOKFrame &f) {
            // Only the highest and the lowest bit are set. This tag would be negative as a signed
            // 64-bit number and would shrink to 1 if cut to 32 bits.
            EXPECT_EQ(f.deliveryTag(), 0x8000000000000001u);
            EXPECT_FALSE(f.redelivered());
            EXPECT_EQ(f.exchange(), "orders");
            EXPECT_EQ(f.routingKey(), "eu.fr");
            EXPECT_EQ(f.messageCount(), 17u);
        }));
    cases.push_back(frameCase<BasicGetEmptyFrame>(
        "basic.get-empty", sync, [] { return BasicGetEmptyFrame(9); }, [](const BasicGetEmptyFrame &) {}));
    cases.push_back(frameCase<BasicAckFrame>(
        "basic.ack", async, [] { return BasicAckFrame(1, 1, false); },
        [](const BasicAckFrame &f) {
            EXPECT_EQ(f.deliveryTag(), 1u);
            EXPECT_FALSE(f.multiple());
        }));
    cases.push_back(frameCase<BasicAckFrame>(
        "basic.ack/multiple", async, [] { return BasicAckFrame(65535, UINT64_MAX, true); },
        [](const BasicAckFrame &f) {
            // The largest channel number that 16 bits hold, together with the largest delivery tag
            // below, tests the upper end of both ranges.
            EXPECT_EQ(f.channel(), 65535);
            EXPECT_EQ(f.deliveryTag(), UINT64_MAX);
            EXPECT_TRUE(f.multiple());
        }));
    cases.push_back(frameCase<BasicRejectFrame>(
        "basic.reject", async, [] { return BasicRejectFrame(9, 77, true); },
        [](const BasicRejectFrame &f) {
            EXPECT_EQ(f.deliveryTag(), 77u);
            EXPECT_TRUE(f.requeue());
        }));
    cases.push_back(frameCase<BasicRecoverAsyncFrame>(
        "basic.recover-async", sync, [] { return BasicRecoverAsyncFrame(9, true); },
        [](const BasicRecoverAsyncFrame &f) { EXPECT_TRUE(f.requeue()); }));
    cases.push_back(frameCase<BasicRecoverFrame>(
        "basic.recover", async, [] { return BasicRecoverFrame(9, true); },
        [](const BasicRecoverFrame &f) { EXPECT_TRUE(f.requeue()); }));
    cases.push_back(frameCase<BasicRecoverOKFrame>(
        "basic.recover-ok", sync, [] { return BasicRecoverOKFrame(9); }, [](const BasicRecoverOKFrame &) {}));
    cases.push_back(frameCase<BasicNackFrame>(
        "basic.nack", async, [] { return BasicNackFrame(9, 88, false, true); },
        [](const BasicNackFrame &f) {
            EXPECT_EQ(f.deliveryTag(), 88u);
            // Multiple and requeue hold opposite values here and are exchanged in the next case,
            // so mixing up the two bits fails in both.
            EXPECT_FALSE(f.multiple());
            EXPECT_TRUE(f.requeue());
        }));
    cases.push_back(frameCase<BasicNackFrame>(
        "basic.nack/multiple", async, [] { return BasicNackFrame(9, 89, true, false); },
        [](const BasicNackFrame &f) {
            EXPECT_TRUE(f.multiple());
            EXPECT_FALSE(f.requeue());
        }));

    // confirm and transaction
    cases.push_back(frameCase<ConfirmSelectFrame>(
        "confirm.select", sync, [] { return ConfirmSelectFrame(11, false); },
        [](const ConfirmSelectFrame &f) { EXPECT_FALSE(f.noWait()); }));
    cases.push_back(frameCase<ConfirmSelectOKFrame>(
        "confirm.select-ok", sync, [] { return ConfirmSelectOKFrame(11); }, [](const ConfirmSelectOKFrame &) {}));
    cases.push_back(frameCase<TransactionSelectFrame>(
        "tx.select", sync, [] { return TransactionSelectFrame(12); }, [](const TransactionSelectFrame &) {}));
    cases.push_back(frameCase<TransactionSelectOKFrame>(
        "tx.select-ok", sync, [] { return TransactionSelectOKFrame(12); }, [](const TransactionSelectOKFrame &) {}));
    cases.push_back(frameCase<TransactionCommitFrame>(
        "tx.commit", sync, [] { return TransactionCommitFrame(12); }, [](const TransactionCommitFrame &) {}));
    cases.push_back(frameCase<TransactionCommitOKFrame>(
        "tx.commit-ok", sync, [] { return TransactionCommitOKFrame(12); }, [](const TransactionCommitOKFrame &) {}));
    cases.push_back(frameCase<TransactionRollbackFrame>(
        "tx.rollback", sync, [] { return TransactionRollbackFrame(12); }, [](const TransactionRollbackFrame &) {}));
    cases.push_back(frameCase<TransactionRollbackOKFrame>(
        "tx.rollback-ok", sync, [] { return TransactionRollbackOKFrame(12); },
        [](const TransactionRollbackOKFrame &) {}));

    // content and heartbeat
    cases.push_back(frameCase<BasicHeaderFrame>(
        "header/none", async, [] { return BasicHeaderFrame(9, MetaData(), 0); },
        [](const BasicHeaderFrame &f) {
            EXPECT_EQ(f.bodySize(), 0u);
            // With no property set, the metadata is just its 16-bit word of flags, which makes 2
            // octets.
            EXPECT_EQ(f.metaData().size(), 2u);
        }));
    cases.push_back(frameCase<BasicHeaderFrame>(
        "header/timestamp", async,
        [] {
            MetaData metaData;
            metaData.setTimestamp(100);
            return BasicHeaderFrame(9, metaData, 1024);
        },
        [](const BasicHeaderFrame &f) {
            EXPECT_EQ(f.bodySize(), 1024u);
            EXPECT_TRUE(f.metaData().hasTimestamp());
            EXPECT_EQ(f.metaData().timestamp(), 100u);
            // Only the timestamp was set, so its flag must be present and that of the headers
            // absent; a misplaced flag bit would fail one of the two checks.
            EXPECT_FALSE(f.metaData().hasHeaders());
        }));
    cases.push_back(frameCase<BasicHeaderFrame>(
        "header/all", async, [] { return BasicHeaderFrame(9, allProperties(), 0x123456789A); },
        [](const BasicHeaderFrame &f) {
            const MetaData &m = f.metaData();
            // The body size is a 64-bit field. This value needs five octets, and cut to 32 bits it
            // would come back as 0x3456789A.
            EXPECT_EQ(f.bodySize(), 0x123456789Au);
            EXPECT_EQ(m.contentType(), "application/json");
            EXPECT_EQ(m.contentEncoding(), "gzip");
            // The conversion to int32_t matches the Long that allProperties stored.
            EXPECT_EQ(int32_t(m.headers().get("expires")), 1700000100);
            EXPECT_EQ(m.deliveryMode(), 2);
            EXPECT_EQ(m.priority(), 5);
            EXPECT_EQ(m.correlationID(), "corr-9");
            EXPECT_EQ(m.replyTo(), "replies");
            EXPECT_EQ(m.expiration(), "60000");
            EXPECT_EQ(m.messageID(), "msg-1");
            EXPECT_EQ(m.timestamp(), 1700000000u);
            EXPECT_EQ(m.typeName(), "order.created");
            EXPECT_EQ(m.userID(), "guest");
            EXPECT_EQ(m.appID(), "holdvane");
            EXPECT_EQ(m.clusterID(), "c1");
        }));
    cases.push_back(frameCase<BodyFrame>(
        "body", async, [] { return BodyFrame(9, bodyText(), 11); },
        [](const BodyFrame &f) {
            EXPECT_EQ(f.payloadSize(), 11u);
            // The payload is a pointer into octets with no terminator of its own, so the string is
            // built with the payload size.
            EXPECT_EQ(std::string(f.payload(), f.payloadSize()), bodyText());
        }));
    cases.push_back(frameCase<HeartbeatFrame>(
        "heartbeat", async, [] { return HeartbeatFrame(); },
        [](const HeartbeatFrame &f) {
            // AMQP sends heartbeats on channel 0 with an empty payload. There are no ids either,
            // so readFrame skips nothing for this class.
            EXPECT_EQ(f.channel(), 0);
            EXPECT_EQ(f.payloadSize(), 0u);
        }));
    return cases;
}

} // namespace Test
} // namespace AMQP
