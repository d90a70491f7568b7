// Byte buffers: bounded reads, network-order writers, the frame buffers.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "amqp/copiedbuffer.h"
#include "amqp/inbuffer.h"
#include "amqp/passthroughbuffer.h"
#include "amqp/protocolexception.h"
#include "amqp/reducedbuffer.h"
#include "amqp/tests/stringbuffer.h"

using namespace AMQP;
using AMQP::Test::StringBuffer;
using AMQP::Test::StringOutBuffer;

namespace
{

// Raises unless fn throws ProtocolException "frame out of range".
template <typename Fn>
void expectOutOfRange(Fn fn)
{
    try
    {
        fn();
        // The failure recorded here is nonfatal, so the calling test goes on and can report
        // further reads that were not refused. An exception of another type is not caught below
        // and fails the test as a whole.
        ADD_FAILURE() << "no exception";
    }
    catch (const ProtocolException &e)
    {
        EXPECT_STREQ("frame out of range", e.what());
    }
}

// A frame of the shape the library's frames have: a 7-octet envelope header
// and a payload written in one run.
struct TestFrame
{
    uint8_t type;
    std::string payload;
    bool separator = true;
    bool sync = false;

    // Seven header octets plus the payload, and one more when an end octet follows. A payload of
    // 22 therefore gives 30 with the separator and 29 without.
    size_t totalSize() const { return payload.size() + (separator ? 8 : 7); }
    bool needsSeparator() const { return separator; }
    bool synchronous() const { return sync; }
    // Writes 1 + 2 + 4 header octets with channel 0, then the payload. The end octet is counted in
    // totalSize() but is not written here, so whoever calls fill() has to add it.
    void fill(OutBuffer &buffer) const
    {
        buffer.add(type);
        buffer.add(uint16_t(0));
        buffer.add(uint32_t(payload.size()));
        buffer.add(payload.data(), payload.size());
    }
};

struct Recorder
{
    // Serves purely as an identity to compare: the address of a member is reinterpreted and must
    // not be dereferenced, since no Connection lives there.
    Connection *connection = reinterpret_cast<Connection *>(&pieces);
    std::vector<std::string> pieces;
    std::vector<Connection *> connections;
    // Each call becomes an element of its own, so a test can see where the output was split as
    // well as what it contained.
    void onData(Connection *c, const char *data, size_t size)
    {
        connections.push_back(c);
        pieces.emplace_back(data, size);
    }
};

} // namespace

TEST(InBuffer, ReadsNetworkOrder)
{
    StringBuffer octets(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 16));
    {
        InBuffer in(octets);
        EXPECT_EQ(0x01u, in.nextUint8());
        EXPECT_EQ(0x0203u, in.nextUint16());
        EXPECT_EQ(0x04050607u, in.nextUint32());
        EXPECT_EQ(7u, in.offset());
        // This read starts at the odd offset 7 and joins the octet 08 with the seven that follow
        // it, so it also shows that no alignment is needed. One octet, f8, is left for the signed
        // read.
        EXPECT_EQ(0x08fffefdfcfbfaf9ull, in.nextUint64());
        EXPECT_EQ(-8, in.nextInt8());
        EXPECT_EQ(0u, in.available());
    }
    {
        InBuffer in(octets);
        // Skips to the octets with the high bit set, so that the signed reads have to give
        // negative numbers.
        in.nextData(8);
        EXPECT_EQ(int16_t(0xfffe), in.nextInt16());
        EXPECT_EQ(int32_t(0xfdfcfbfa), in.nextInt32());
    }
    {
        InBuffer in(octets);
        in.nextData(8);
        EXPECT_EQ(int64_t(0xfffefdfcfbfaf9f8ull), in.nextInt64());
    }
}

TEST(InBuffer, ReadsFloatingValuesInNetworkOrder)
{
    // The explicit length of 16 keeps the zero octets, at the first of which a plain literal would
    // end. They split into 4 + 8 + 4 for the three reads.
    StringBuffer octets(std::string("\x3f\x80\x00\x00\x3f\xf0\x00\x00\x00\x00\x00\x00\xc0\x49\x0f\xdb", 16));
    InBuffer in(octets);
    EXPECT_EQ(1.0f, in.nextFloat());
    EXPECT_EQ(1.0, in.nextDouble());
    EXPECT_FLOAT_EQ(-3.14159265f, in.nextFloat());
}

TEST(InBuffer, ShortReadRaisesAndConsumesNothing)
{
    StringBuffer octets(std::string("\x2a", 1));
    InBuffer in(octets);
    expectOutOfRange([&] { in.nextUint16(); });
    // The refused two-octet read must leave the cursor at 0, otherwise the next line could not
    // still fetch 0x2a. After that the cursor is at the end, where a read of zero octets is still
    // allowed.
    EXPECT_EQ(0u, in.offset());
    EXPECT_EQ(0x2au, in.nextUint8());
    EXPECT_NO_THROW(in.nextData(0));
    expectOutOfRange([&] { in.nextUint8(); });
}

TEST(InBuffer, EveryReadIsRefusedPastTheEnd)
{
    // each read one octet short, and sizes that would wrap an unsigned sum
    StringBuffer octets(std::string(7, '\0'));
    for (size_t skip = 0; skip <= 7; ++skip)
    {
        size_t left = 7 - skip;
        // Builds a new reader for each attempt, already moved on by skip, so no attempt depends on
        // where an earlier one left the cursor.
        auto fresh = [&] {
            auto in = std::make_unique<InBuffer>(octets);
            in->nextData(skip);
            return in;
        };
        if (left < 1) expectOutOfRange([&] { fresh()->nextUint8(); });
        if (left < 2) expectOutOfRange([&] { fresh()->nextInt16(); });
        if (left < 4) expectOutOfRange([&] { fresh()->nextUint32(); });
        if (left < 4) expectOutOfRange([&] { fresh()->nextFloat(); });
        // No condition is needed for the eight-octet reads, because the buffer holds 7 octets even
        // when nothing is skipped.
        expectOutOfRange([&] { fresh()->nextUint64(); });
        expectOutOfRange([&] { fresh()->nextDouble(); });
        expectOutOfRange([&] { fresh()->nextData(left + 1); });
        expectOutOfRange([&] { fresh()->nextData(std::numeric_limits<size_t>::max()); });
        // Offset plus size wraps to exactly 0 here: with skip 3 the size is max - 2, and adding 3
        // gives 0, which a check on the sum would accept. Skip 0 is left out because the size
        // itself would wrap to 0, a valid read.
        if (skip > 0) expectOutOfRange([&] { fresh()->nextData(std::numeric_limits<size_t>::max() - skip + 1); });
        EXPECT_NO_THROW(fresh()->nextData(left));
    }
}

TEST(OutBuffer, WritesNetworkOrder)
{
    struct Case
    {
        std::function<void(OutBuffer &)> write;
        std::string expected;
    };
    // Negative values check the two's complement form, such as -2 as ff fe in 16 bits. Expected
    // strings with zero octets carry a length, and the text cases show that neither a length
    // prefix nor a terminator is written.
    std::vector<Case> cases = {
        {[](OutBuffer &b) { b.add(uint8_t(0xab)); }, "\xab"},
        {[](OutBuffer &b) { b.add(int8_t(-2)); }, "\xfe"},
        {[](OutBuffer &b) { b.add(uint16_t(0x0102)); }, "\x01\x02"},
        {[](OutBuffer &b) { b.add(int16_t(-2)); }, "\xff\xfe"},
        {[](OutBuffer &b) { b.add(uint32_t(0x01020304)); }, "\x01\x02\x03\x04"},
        {[](OutBuffer &b) { b.add(int32_t(-2)); }, "\xff\xff\xff\xfe"},
        {[](OutBuffer &b) { b.add(uint64_t(0x0102030405060708ull)); }, "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {[](OutBuffer &b) { b.add(int64_t(-2)); }, "\xff\xff\xff\xff\xff\xff\xff\xfe"},
        {[](OutBuffer &b) { b.add(1.0f); }, std::string("\x3f\x80\x00\x00", 4)},
        {[](OutBuffer &b) { b.add(1.0); }, std::string("\x3f\xf0\x00\x00\x00\x00\x00\x00", 8)},
        {[](OutBuffer &b) { b.add(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
        {[](OutBuffer &b) { b.add("xyz", 2); }, "xy"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        StringOutBuffer out;
        cases[i].write(out);
        EXPECT_EQ(cases[i].expected, out.octets) << "case " << i;
        // and back through the reader where it is a number
        StringBuffer octets(out.octets);
        InBuffer in(octets);
        EXPECT_EQ(out.octets, std::string(in.nextData(out.octets.size()), out.octets.size()));
    }
}

TEST(ReducedBuffer, SkipsAndLimits)
{
    std::string octets;
    // The octet at position i has the value i, so a value read through a view tells which position
    // of the whole buffer it came from.
    for (int i = 0; i < 100; ++i) octets.push_back(char(i));
    StringBuffer whole(octets);

    ReducedBuffer reduced(whole, 40);
    EXPECT_EQ(60u, reduced.size());
    EXPECT_EQ(40, reduced.byte(0));
    EXPECT_EQ(std::string("\x2a\x2b", 2), std::string(reduced.data(2, 2), 2));
    char copied[3];
    // Position 59 is the last one in the view and maps to 40 + 59 = 99 in the whole buffer.
    reduced.copy(59, 1, copied);
    EXPECT_EQ(99, copied[0]);

    EXPECT_EQ(0u, ReducedBuffer(whole, 100).size());
    // Skipping more than there is gives an empty view; a plain 100 - 1000 in unsigned arithmetic
    // would give a huge size instead.
    EXPECT_EQ(0u, ReducedBuffer(whole, 1000).size());

    // a limited view bounds the reads made through it, not only its size
    ReducedBuffer window(whole, 10, 5);
    EXPECT_EQ(5u, window.size());
    InBuffer in(window);
    EXPECT_EQ(0x0a0b0c0du, in.nextUint32());
    // The four-octet read took positions 10 to 13, so one octet of the window is left. Two are
    // refused although the buffer behind it goes on, and the refusal leaves octet 14 to be read.
    expectOutOfRange([&] { in.nextUint16(); });
    EXPECT_EQ(14u, in.nextUint8());
    // The limit is cut to what remains: 100 - 92 leaves 8 of the 20 asked for.
    EXPECT_EQ(8u, ReducedBuffer(whole, 92, 20).size());
}

TEST(CopiedBuffer, HoldsOneSerialisedFrame)
{
    CopiedBuffer heartbeat(TestFrame{8, ""});
    EXPECT_EQ(std::string("\x08\x00\x00\x00\x00\x00\x00\xce", 8), std::string(heartbeat.data(), heartbeat.size()));
    EXPECT_FALSE(heartbeat.synchronous());

    // Without a separator the size is 7 + 4 = 11 and no end octet is added.
    TestFrame header{0, "AMQP", false, true};
    CopiedBuffer copied(header);
    EXPECT_EQ(11u, copied.size());
    EXPECT_TRUE(copied.synchronous());

    CopiedBuffer moved(std::move(copied));
    EXPECT_EQ(11u, moved.size());
    // The move takes the storage over and leaves the source empty, with a null pointer and size 0.
    EXPECT_EQ(0u, copied.size());
    EXPECT_EQ(nullptr, copied.data());
    EXPECT_EQ("AMQP", std::string(moved.data() + 7, 4));

    heartbeat = std::move(moved);
    EXPECT_EQ(11u, heartbeat.size());
    EXPECT_EQ(0u, moved.size());
}

TEST(PassthroughBuffer, GathersSmallWritesAndPassesLargeOnes)
{
    struct Case
    {
        size_t payload;
        std::vector<size_t> pieces;
    };
    std::vector<Case> cases = {
        {22, {30}}, // a whole frame in one piece, at destruction
        {0, {8}},
        {4088, {4096}},       // exactly one full stage
        {4089, {4096, 1}},    // the end octet no longer fits the stage
        {4096, {7, 4096, 1}}, // fits the stage but not beside the header
        {4097, {7, 4097, 1}},
        {100000, {7, 100000, 1}},
    };
    for (const auto &c : cases)
    {
        Recorder recorder;
        TestFrame frame{3, std::string(c.payload, 'p')};
        {
            PassthroughBuffer buffer(recorder.connection, &recorder, frame);
            // A frame that fits the stage, even one filling it exactly at 4088 + 8 = 4096, must
            // stay there until the buffer is destroyed. The inner scope ends its life before the
            // pieces are counted.
            if (c.pieces.size() == 1)
            {
                EXPECT_TRUE(recorder.pieces.empty());
            }
        }
        std::vector<size_t> sizes;
        std::string joined;
        for (const auto &piece : recorder.pieces)
        {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(c.pieces, sizes) << "payload " << c.payload;
        CopiedBuffer copied(frame);
        // However the output was split, the joined pieces must equal the frame serialised in one
        // block, end octet included.
        EXPECT_EQ(std::string(copied.data(), copied.size()), joined);
        for (auto *connection : recorder.connections) EXPECT_EQ(recorder.connection, connection);
    }
}

TEST(PassthroughBuffer, FlushEmptiesTheStage)
{
    // Declared before the buffer and so destroyed after it, because the buffer's destructor may
    // still hand data to the recorder.
    Recorder recorder;
    TestFrame frame{8, ""};
    PassthroughBuffer buffer(recorder.connection, &recorder, frame);
    buffer.flush();
    ASSERT_EQ(1u, recorder.pieces.size());
    EXPECT_EQ(8u, recorder.pieces[0].size());
    // Flushing an empty stage reports nothing, which is why two pieces are counted below and not
    // three.
    buffer.flush();
    buffer.append("ab", 2);
    buffer.flush();
    ASSERT_EQ(2u, recorder.pieces.size());
    EXPECT_EQ("ab", recorder.pieces[1]);
}
