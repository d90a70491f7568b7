// The frame reader: envelope checks, dispatch of every frame the broker may
// send, arguments bounded to their frame, and input fed in any pieces.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "amqp/frames/allframes.h"
#include "amqp/protocolexception.h"
#include "amqp/tests/framecases.h"
#include "amqp/tests/frameparsing.h"
#include "amqp/tests/framerecorder.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{
namespace
{

// Writes the high octet first: be16(200) gives 00 C8. The braces list two chars, so zero octets
// are kept and the string is two octets long for any value.
std::string be16(uint16_t value)
{
    return {char(value >> 8), char(value)};
}
std::string be32(uint32_t value)
{
    return be16(uint16_t(value >> 16)) + be16(uint16_t(value));
}

// A frame of any type with the given payload, ended by end.
std::string rawFrame(uint8_t type, uint16_t channel, const std::string &payload, char end = '\xCE')
{
    // The size field comes from the payload itself, so the two agree until a test cuts the result.
    // A frame is 8 octets longer than its payload: type 1, channel 2, size 4, end octet 1.
    return std::string(1, char(type)) + be16(channel) + be32(uint32_t(payload.size())) + payload + end;
}

// The class and method ids count in the payload size, so a method without arguments has a payload
// of 4 octets and a frame of 12.
std::string methodFrame(uint16_t channel, uint16_t classID, uint16_t methodID, const std::string &arguments)
{
    return rawFrame(1, channel, be16(classID) + be16(methodID) + arguments);
}

// Finds a frame case by name and returns its octets. An unknown name records a failure but does
// not stop the test, which goes on with an empty string.
std::string built(const std::string &name)
{
    for (const FrameCase &c : frameCases())
    {
        if (c.name == name) return serialise(*c.build());
    }
    ADD_FAILURE() << "no case " << name;
    return {};
}

TEST(ReceivedFrame, Envelope)
{
    const std::string heartbeat = rawFrame(8, 0, "");
    // The length 3 is given because the literal holds a zero octet, where a plain C string would
    // end. The header announces 100 octets, so the total is 7 + 100 + 1 = 108 although only 27 are
    // there.
    const std::string hundred = std::string("\x01\x00\x02", 3) + be32(100) + std::string(20, 'x');
    // Until all seven header octets are there, the expected total is 8, the size of the smallest
    // frame, and the channel is 0. The maximum counts the whole frame: a payload of 4088 makes
    // 4096 and passes, one of 4089 makes 4097 and is refused from its header alone. A maximum of 0
    // sets no limit, and 0xFFFFFFFF + 8 = 4294967303 is why totalSize needs 64 bits.
    struct Case
    {
        const char *what;
        std::string octets;
        uint32_t max;
        bool header, complete;
        uint64_t totalSize;
        uint16_t channel;
        const char *error;
    } cases[] = {
        {"empty", "", 4096, false, false, 8, 0, ""},
        {"five octets", heartbeat.substr(0, 5), 4096, false, false, 8, 0, ""},
        {"header of a 100-octet payload and 20 of it", hundred, 4096, true, false, 108, 2, ""},
        {"heartbeat", heartbeat, 4096, true, true, 8, 0, ""},
        {"bad end octet", rawFrame(8, 0, "", '\xCD'), 4096, true, true, 8, 0, "invalid end of frame marker"},
        {"end octet not there yet", rawFrame(8, 0, "abc").substr(0, 9), 4096, true, false, 11, 0, ""},
        {"payload of max - 8", rawFrame(3, 1, std::string(4088, 'b')), 4096, true, true, 4096, 1, ""},
        {"payload of max - 7, header only", rawFrame(3, 1, std::string(4089, 'b')).substr(0, 7), 4096, true, false,
         4097, 1, "frame size exceeded"},
        {"no maximum, largest payload", std::string("\x03\x00\x01\xFF\xFF\xFF\xFF", 7), 0, true, false, 4294967303ull,
         1, ""},
        {"maximum 8 takes a heartbeat", heartbeat, 8, true, true, 8, 0, ""},
        {"maximum below 8 does not wrap round", heartbeat, 5, true, false, 8, 0, "frame size exceeded"},
        {"maximum 1", rawFrame(3, 1, "x"), 1, true, false, 9, 1, "frame size exceeded"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        StringBuffer buffer(c.octets);
        try
        {
            // The envelope checks run in the constructor. A row with an error has to throw here,
            // or the comparison with an empty string fails; its other columns are then not
            // compared.
            ReceivedFrame frame(buffer, c.max);
            EXPECT_STREQ("", c.error);
            EXPECT_EQ(frame.header(), c.header);
            EXPECT_EQ(frame.complete(), c.complete);
            EXPECT_EQ(frame.totalSize(), c.totalSize);
            EXPECT_EQ(frame.channel(), c.channel);
        }
        catch (const ProtocolException &error)
        {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

// The frames the client only sends: the broker may not send them.
const std::set<std::string> refused = {"connection.start-ok",
                                       "connection.secure",
                                       "connection.secure-ok",
                                       "connection.tune-ok",
                                       "connection.open",
                                       "channel.open",
                                       "channel.flow",
                                       "exchange.declare",
                                       "exchange.declare/other-bits",
                                       "exchange.delete",
                                       "exchange.delete/no-wait",
                                       "exchange.bind",
                                       "exchange.unbind",
                                       "queue.declare",
                                       "queue.declare/other-bits",
                                       "queue.bind",
                                       "queue.purge",
                                       "queue.delete",
                                       "queue.delete/if-empty",
                                       "queue.unbind",
                                       "basic.qos",
                                       "basic.consume",
                                       "basic.consume/other-bits",
                                       "basic.publish",
                                       "basic.publish/immediate",
                                       "basic.get",
                                       "basic.reject",
                                       "basic.recover-async",
                                       "basic.recover",
                                       "confirm.select",
                                       "tx.select",
                                       "tx.commit",
                                       "tx.rollback"};

// A case named in refused must end in an error that gives its ids, with nothing consumed or handed
// over; the others must each arrive as one frame of the same class with the same octets. A new
// case for a frame that only clients write therefore needs its name in refused too.
TEST(ReceivedFrame, DispatchesEveryFrameTheBrokerMaySendAndRefusesTheRest)
{
    for (const FrameCase &c : frameCases())
    {
        SCOPED_TRACE(c.name);
        auto frame = c.build();
        std::string octets = serialise(*frame);
        FrameRecorder recorder;
        ParseOutcome outcome = parseFrames(octets, 131072, recorder);
        if (refused.count(c.name))
        {
            // The cast to a reference throws std::bad_cast if a name in refused belongs to a frame
            // that is not a method.
            const auto &method = dynamic_cast<const MethodFrame &>(*frame);
            EXPECT_EQ(outcome.error, "unimplemented frame type 1 class " + std::to_string(method.classID()) +
                                         " method " + std::to_string(method.methodID()));
            EXPECT_EQ(outcome.consumed, 0u);
            EXPECT_TRUE(recorder.frames.empty());
        }
        else
        {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.consumed, octets.size());
            ASSERT_EQ(recorder.octets.size(), 1u);
            EXPECT_EQ(recorder.octets[0], octets);
            // typeid of the dereferenced pointers compares the dynamic classes, so a frame handed
            // over as another class fails even if its octets match.
            EXPECT_EQ(typeid(*recorder.frames[0]), typeid(*frame));
        }
    }
}

// The message tells at which level the lookup failed: the frame type, the class, or the method
// within its class. Ids that do not fit in the payload give a range error instead.
TEST(ReceivedFrame, UnknownTypesClassesAndMethods)
{
    struct Case
    {
        std::string octets;
        const char *error;
    } cases[] = {
        {rawFrame(5, 0, ""), "unrecognized frame type 5"},
        {rawFrame(0, 0, ""), "unrecognized frame type 0"},
        {methodFrame(1, 30, 10, ""), "unrecognized method frame class 30"},
        {methodFrame(0, 10, 12, ""), "unrecognized connection frame method 12"},
        {methodFrame(1, 20, 30, ""), "unrecognized channel frame method 30"},
        {methodFrame(1, 40, 41, ""), "unrecognized exchange frame method 41"},
        {methodFrame(1, 50, 60, ""), "unrecognized queue frame method 60"},
        {methodFrame(1, 60, 81, ""), "unrecognized basic frame method 81"},
        {methodFrame(1, 85, 20, ""), "unrecognized confirm frame method 20"},
        {methodFrame(1, 90, 40, ""), "unrecognized transaction frame method 40"},
        {rawFrame(2, 1, be16(50) + std::string(10, '\0')), "unrecognized header frame class 50"},
        // ids cut short by the payload
        {rawFrame(1, 1, "\x00"), "frame out of range"},
        {rawFrame(2, 1, ""), "frame out of range"},
    };
    for (const auto &c : cases)
    {
        FrameRecorder recorder;
        EXPECT_EQ(parseFrames(c.octets, 0, recorder).error, c.error);
        EXPECT_TRUE(recorder.frames.empty());
    }
}

TEST(ReceivedFrame, ConnectionMethodsAndHeartbeatsOnAnyChannel)
{
    FrameRecorder recorder;
    // A close with code 200, the text "bye" and two zero ids. The length \x03 has a literal of its
    // own because b is a hex digit and would be taken into the escape. Frame type 4 is expected to
    // give a HeartbeatFrame just as type 8 does.
    std::string octets = methodFrame(3, 10, 50,
                                     be16(200) +
                                         "\x03"
                                         "bye" +
                                         be16(0) + be16(0)) +
                         rawFrame(4, 7, "") + rawFrame(8, 0, "ignored payload");
    ParseOutcome outcome = parseFrames(octets, 4096, recorder);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.consumed, octets.size());
    ASSERT_EQ(recorder.frames.size(), 3u);
    EXPECT_EQ(recorder.at<ConnectionCloseFrame>(0).channel(), 3);
    EXPECT_EQ(recorder.at<ConnectionCloseFrame>(0).text(), "bye");
    EXPECT_EQ(recorder.at<HeartbeatFrame>(1).channel(), 7);
    EXPECT_EQ(recorder.at<HeartbeatFrame>(2).payloadSize(), 15u);
}

// The first payload has 2 + 2 + 4 + 3 = 11 octets, so the next frame starts at 7 + 11 + 1 = 19. A
// reader that went on from the end of the last argument would take "xyz" for the start of a
// header.
TEST(ReceivedFrame, ThePayloadDecidesWhereTheNextFrameStarts)
{
    // a consume-ok with three octets after its argument, then a heartbeat
    FrameRecorder recorder;
    std::string octets = methodFrame(5, 60, 21,
                                     "\x03"
                                     "tag"
                                     "xyz") +
                         rawFrame(8, 0, "");
    ParseOutcome outcome = parseFrames(octets, 4096, recorder);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.consumed, octets.size());
    ASSERT_EQ(recorder.frames.size(), 2u);
    EXPECT_EQ(recorder.at<BasicConsumeOKFrame>(0).consumerTag(), "tag");
    EXPECT_NE(dynamic_cast<const HeartbeatFrame *>(recorder.frames[1].get()), nullptr);
}

TEST(ReceivedFrame, ArgumentsNeverReadIntoTheNextFrame)
{
    // Each first frame announces an argument longer than its payload; the frame
    // behind it holds enough octets to satisfy the read if it were not bounded.
    const std::string filler = rawFrame(3, 1, std::string(300, 'A'));
    // In the first row 0x40 announces 64 octets and three follow. The length 0xFFFFFFFF tests the
    // bound itself: added to a position in 32 bits, it would wrap round to a small number and
    // pass. The last row has no arguments, where the method needs an octet of bits.
    struct Case
    {
        const char *what;
        std::string frame;
    } cases[] = {
        {"short string", methodFrame(1, 60, 21,
                                     "\x40"
                                     "tag")},
        {"long string", methodFrame(0, 10, 10, std::string("\x00\x09", 2) + be32(0) + be32(200) + "PLAIN")},
        {"long string of the largest length",
         methodFrame(0, 10, 10, std::string("\x00\x09", 2) + be32(0) + be32(0xFFFFFFFF) + "PLAIN")},
        {"table", methodFrame(0, 10, 10, std::string("\x00\x09", 2) + be32(100) + "\x01k")},
        {"integer", methodFrame(1, 50, 31, "\x00\x01")},
        {"properties", rawFrame(2, 1,
                                be16(60) + be16(0) + std::string(8, '\0') +
                                    "\x80\x00"
                                    "\x20"
                                    "text")},
        {"bit octet", methodFrame(1, 20, 21, "")},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        FrameRecorder recorder;
        // The filler lies in the same buffer, so for the shorter lengths a check against the
        // buffer's end would not stop the read; the bound has to be the end of the payload.
        ParseOutcome outcome = parseFrames(c.frame + filler, 0, recorder);
        EXPECT_EQ(outcome.error, "frame out of range");
        EXPECT_EQ(outcome.consumed, 0u);
        EXPECT_TRUE(recorder.frames.empty());
    }
}

TEST(ReceivedFrame, AnnouncedBodySizeIsPassedOnAsItIs)
{
    // nothing is allocated for the size a content header announces: the
    // receiver of the header decides what to do with it
    FrameRecorder recorder;
    // After the class and a zero field come eight octets of body size, then two zero octets of
    // flags, which announce no properties.
    std::string octets = rawFrame(2, 1, be16(60) + be16(0) + std::string(8, '\xFF') + std::string(2, '\0'));
    ParseOutcome outcome = parseFrames(octets, 4096, recorder);
    EXPECT_EQ(outcome.error, "");
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.at<BasicHeaderFrame>(0).bodySize(), UINT64_MAX);
}

TEST(ReceivedFrame, BodyRefersToTheReceivedOctets)
{
    std::string octets = rawFrame(3, 2, "payload");
    StringBuffer buffer(octets);
    ReceivedFrame received(buffer, 4096);
    BodyFrame frame(received);
    // The payload starts after the seven header octets, and equal pointers show that the body is
    // not copied. The buffer must therefore outlive the BodyFrame.
    EXPECT_EQ(frame.payload(), buffer.data(7, 7));
    EXPECT_EQ(frame.payloadSize(), 7u);
}

TEST(ReceivedFrame, ParseStopsAtTheFirstBadFrameAndCountsTheOnesBefore)
{
    const std::string ack = built("basic.ack");
    const std::string deliver = built("basic.deliver");
    // consumed counts whole good frames; an incomplete or bad one stays out. expected is the size
    // the next frame needs before parsing can go on: 7 while its header is incomplete, as after 3
    // octets, and the whole frame's size once the header is there, as after 10.
    struct Case
    {
        const char *what;
        std::string octets;
        uint32_t max;
        uint64_t consumed, expected;
        size_t frames;
        const char *error;
    } cases[] = {
        {"two frames and 3 octets of a third", ack + deliver + ack.substr(0, 3), 4096, ack.size() + deliver.size(), 7,
         2, ""},
        {"two frames and the header of a third", ack + deliver + deliver.substr(0, 10), 4096,
         ack.size() + deliver.size(), deliver.size(), 2, ""},
        {"bad end octet after a good frame", ack + rawFrame(8, 0, "", '\xCD') + ack, 4096, ack.size(), 7, 1,
         "invalid end of frame marker"},
        {"oversized frame after a good frame, before its payload", ack + rawFrame(3, 1, "").substr(0, 3) + be32(4089),
         4096, ack.size(), 7, 1, "frame size exceeded"},
        {"refused method after a good frame", ack + built("basic.publish") + ack, 4096, ack.size(), 7, 1,
         "unimplemented frame type 1 class 60 method 40"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        FrameRecorder recorder;
        ParseOutcome outcome = parseFrames(c.octets, c.max, recorder);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.consumed, c.consumed);
        // The 7 in the rows with an error is not compared.
        if (outcome.error.empty())
        {
            EXPECT_EQ(outcome.expected, c.expected);
        }
        EXPECT_EQ(recorder.frames.size(), c.frames);
    }
}

// Every frame the broker may send, a message of several body frames, and a
// frame of an unusual size, one after the other.
std::string brokerStream()
{
    std::string octets;
    for (const FrameCase &c : frameCases())
    {
        if (!refused.count(c.name)) octets += serialise(*c.build());
    }
    // The body goes out as 100 and 200 octets behind a header that announces 300, all on channel
    // 4. The heartbeat with 17 octets makes a frame of 25.
    std::string body(300, 'm');
    octets += serialise(BasicDeliverFrame(4, "ctag", 99, false, "ex", "rk"));
    octets += serialise(BasicHeaderFrame(4, allProperties(), body.size()));
    octets += serialise(BodyFrame(4, body.data(), 100));
    octets += serialise(BodyFrame(4, body.data() + 100, 200));
    octets += rawFrame(8, 0, std::string(17, 'h'));
    return octets;
}

// Feeds the octets whole, one by one and, if everyOffset is set, in two pieces cut at each offset.
// The results are compared only with each other, so an error common to all of them passes; a
// caller that needs success must check it separately.
void expectSameAsWhole(const std::string &octets, uint32_t max, bool everyOffset = true)
{
    FrameRecorder whole;
    ParseOutcome expected = feedFrames(octets, {}, max, whole);

    std::vector<size_t> bytes;
    for (size_t i = 1; i < octets.size(); ++i) bytes.push_back(i);
    FrameRecorder single;
    ParseOutcome outcome = feedFrames(octets, bytes, max, single);
    EXPECT_EQ(outcome.consumed, expected.consumed);
    EXPECT_EQ(outcome.error, expected.error);
    EXPECT_EQ(single.octets, whole.octets);

    // The offsets 0 and size leave one piece empty. Each round feeds the entire stream again, so
    // the cost grows with the square of its length.
    for (size_t cut = 0; everyOffset && cut <= octets.size(); ++cut)
    {
        FrameRecorder split;
        outcome = feedFrames(octets, {cut}, max, split);
        // A failed assertion leaves this function but not its caller, so the first bad offset ends
        // the loop.
        ASSERT_EQ(outcome.consumed, expected.consumed) << "split at " << cut;
        ASSERT_EQ(outcome.error, expected.error) << "split at " << cut;
        ASSERT_EQ(split.octets, whole.octets) << "split at " << cut;
    }
}

TEST(ReceivedFrame, WholeByteByByteAndSplitAtEveryOffsetAgree)
{
    std::string octets = brokerStream();
    {
        // Makes sure that the stream parses without error, which the comparisons below would not
        // notice.
        FrameRecorder whole;
        ParseOutcome outcome = feedFrames(octets, {}, 131072, whole);
        ASSERT_EQ(outcome.error, "");
        ASSERT_EQ(outcome.consumed, octets.size());
        // The 5 are the frames brokerStream adds: a deliver, a header, two bodies and a heartbeat.
        // The subtraction holds only if each name in refused matches exactly one case.
        EXPECT_EQ(whole.frames.size(), frameCases().size() - refused.size() + 5);
    }
    expectSameAsWhole(octets, 131072);
    expectSameAsWhole(octets, 0, false);
}

TEST(ReceivedFrame, WholeByteByByteAndSplitAgreeOnErrors)
{
    // Good frames stand before each bad one, so the consumed count is tested along with the
    // message. In the second row 200 + 8 = 208 exceeds the maximum of 100. In the last, the string
    // announces 9 octets and has 3, and the body frame behind it could supply the rest.
    struct Case
    {
        const char *what;
        std::string octets;
        uint32_t max;
    } cases[] = {
        {"bad end octet", built("basic.deliver") + built("basic.ack") + rawFrame(3, 1, "xy", '\x00'), 4096},
        {"oversized", built("basic.ack") + rawFrame(3, 1, std::string(200, 'z')), 100},
        {"refused", built("channel.open-ok") + built("basic.get") + built("basic.ack"), 4096},
        {"argument past the payload",
         built("basic.ack") +
             methodFrame(1, 60, 21,
                         "\x09"
                         "tag") +
             rawFrame(3, 1, "0123456789"),
         0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        expectSameAsWhole(c.octets, c.max);
    }
}

} // namespace
} // namespace Test
} // namespace AMQP
