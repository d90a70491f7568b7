/*
 * Compresses known bodies with the Samples helpers, feeds them to Gunzip whole, split, damaged or
 * cut short, and compares the sink's content, the error text and the ended state. The gunzip()
 * helper makes a complete run with the final piece marked last; tests that need two calls, a reset
 * or an early destruction drive the filter themselves. Together they pin down that output is
 * delivered during process(), that an error is kept until reset(), and that missing input becomes
 * an error only once the last piece has been announced.
 */
#include "base/filter/gunzip.h"

#include <gtest/gtest.h>

#include <string>

#include "base/filter/string.h"
#include "base/filter/tests/recorder.h"
#include "base/zlib/tests/compress.h"

using Kestrow::Filter::Gunzip;
using Kestrow::Filter::String;
using Kestrow::Filter::Testing::Recorder;
namespace Samples = Kestrow::Zlib::Samples;

namespace
{

// The text expected when the last piece arrives before the stream is complete. The damage cases
// compare against it too, to tell broken data from missing data.
const char *const truncated = "unexpected end of compressed data";

struct Outcome
{
    std::string output;
    std::string error;
    bool ended;
};

// inflates the input in pieces of the given size (0: in one piece), the last
// one marked as such, and shows what the sink held before the filter went
Outcome gunzip(const std::string &input, bool raw = false, size_t piece = 0)
{
    Outcome outcome;
    String sink(&outcome.output);
    Gunzip filter(raw, &sink);
    if (piece == 0) piece = input.size() + 1;
    size_t offset = 0;
    // The body runs once even for empty input, so the filter still gets a piece marked last and
    // can report the truncation; the test with cut 0 depends on this.
    do {
        size_t size = std::min(piece, input.size() - offset);
        // Exactly one call is marked last: five bytes in pieces of 2 go as 2, 2 and 1, and offset
        // + size reaches 5 only on the third.
        filter.process(input.data() + offset, size, offset + size == input.size());
        offset += size;
    } while (offset < input.size());
    outcome.error = filter.error();
    outcome.ended = filter.ended();
    return outcome;
}

// Works on its own copy, so one sample serves many cases. The offset must lie inside the data, and
// a nonzero mask is needed for the byte to change.
std::string damaged(std::string data, size_t offset, unsigned char mask)
{
    data[offset] = static_cast<char>(data[offset] ^ mask);
    return data;
}

} // namespace

TEST(FilterGunzip, HelloWholeAndByteByByte)
{
    // Size 0 means one piece to gunzip(); size 1 splits every field of the header and trailer that
    // is longer than a byte.
    for (size_t piece : {0, 1, 2, 7})
    {
        Outcome outcome = gunzip(Samples::helloFromTool(), false, piece);
        EXPECT_EQ(outcome.output, "hello") << piece;
        EXPECT_EQ(outcome.error, "");
        EXPECT_TRUE(outcome.ended);
    }
}

TEST(FilterGunzip, SplitAtEveryOffset)
{
    const std::string data = Samples::sample(20000);
    for (bool raw : {false, true})
    {
        const std::string input = raw ? Samples::deflateRaw(data) : Samples::gzip(data);
        // Both ends are included, so either call may carry no bytes. At cut == input.size() the
        // last flag arrives with an empty piece after the stream is already complete.
        for (size_t cut = 0; cut <= input.size(); ++cut)
        {
            std::string output;
            String sink(&output);
            Gunzip filter(raw, &sink);
            filter.process(input.data(), cut, false);
            filter.process(input.data() + cut, input.size() - cut, true);
            // ASSERT stops at the first bad cut instead of repeating the failure for those that
            // follow.
            ASSERT_EQ(output, data) << "raw " << raw << " cut at " << cut;
            ASSERT_EQ(filter.error(), "");
        }
    }
}

TEST(FilterGunzip, NothingHeldBackFromLargeBodies)
{
    // inflated sizes of many blocks from few input bytes; runs that end just
    // past a block boundary leave output inside the stream once all input is used
    const std::string bodies[] = {
        std::string((4 << 20) + 1, '\0'),
        std::string(4096 * 64 + 200, '\0'),
        std::string(4096 * 3 + 7, 'z'),
        Samples::sample(1 << 20),
    };
    for (bool raw : {false, true})
    {
        for (const std::string &body : bodies)
        {
            const std::string input = raw ? Samples::deflateRaw(body) : Samples::gzip(body);
            Recorder sink;
            Gunzip filter(raw, &sink);
            // everything is there when process returns, before any flush
            EXPECT_EQ(filter.process(input.data(), input.size(), false), body.size()) << "raw " << raw;
            EXPECT_EQ(sink.joined().size(), body.size());
            // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of body.
            EXPECT_TRUE(sink.joined() == body);
            EXPECT_TRUE(filter.ended());
            for (const auto &piece : sink.pieces)
            {
                // Output comes in blocks of at most 4096 bytes, so the body of 4096 * 3 + 7 takes
                // at least four appends from a single process call.
                EXPECT_LE(piece.first.size(), 4096u);
                EXPECT_FALSE(piece.second) << "the last flag is not passed on";
            }
            EXPECT_EQ(filter.flush(), 0u);
            EXPECT_EQ(sink.flushes, 0) << "the next Result is not flushed";
        }
    }
}

TEST(FilterGunzip, DamagedInputReportsAndKeepsWhatWasSound)
{
    const std::string body = Samples::sample(50000);
    const std::string input = Samples::gzip(body);
    const size_t size = input.size();
    struct Case
    {
        const char *name;
        std::string input;
        bool raw;
        // Set where the damage lies in the trailer: the whole body has been delivered before the
        // check fails.
        bool fullBody;
    };
    // The offsets aim at gzip fields: bytes 1, 2 and 3 are in the magic, the method and the flags.
    // The trailer holds a four-byte checksum and then a four-byte length, so size - 6 hits the
    // first and size - 2 the second. In the raw garbage the first bits already name an invalid
    // block type.
    const Case cases[] = {
        {"not gzip at all", "just some text that is not compressed", false, false},
        {"zlib format", Samples::compress("hello", 15), false, false},
        {"bad magic", damaged(input, 1, 0xff), false, false},
        {"bad method", damaged(input, 2, 0x01), false, false},
        {"bad header flags", damaged(input, 3, 0xe0), false, false},
        {"damaged body", damaged(input, size / 2, 0x5a), false, false},
        {"damaged checksum", damaged(input, size - 6, 0x01), false, true},
        {"damaged length", damaged(input, size - 2, 0x01), false, true},
        {"raw garbage", std::string(64, '\xff'), true, false},
    };
    for (const Case &c : cases)
    {
        Outcome outcome = gunzip(c.input, c.raw);
        EXPECT_NE(outcome.error, "") << c.name;
        EXPECT_NE(outcome.error, truncated) << c.name;
        EXPECT_FALSE(outcome.ended) << c.name;
        // Only the size is bounded here, because bytes behind the damage may decode to something
        // else before the error shows.
        EXPECT_LE(outcome.output.size(), body.size()) << c.name;
        if (c.fullBody)
        {
            EXPECT_TRUE(outcome.output == body) << c.name;
        }

        // further input is ignored quietly
        std::string output;
        String sink(&output);
        Gunzip filter(c.raw, &sink);
        // Not marked last, so the failure has to come from the damage and not from the input
        // ending.
        filter.process(c.input.data(), c.input.size(), false);
        size_t before = output.size();
        // The new input is a complete, sound gzip stream, yet it must yield nothing: the filter
        // stays failed until it is reset.
        EXPECT_EQ(filter.process(input.data(), input.size(), true), 0u) << c.name;
        EXPECT_EQ(output.size(), before);
    }
}

TEST(FilterGunzip, TruncatedInputKeepsThePrefix)
{
    const std::string body = Samples::sample(30000);
    for (bool raw : {false, true})
    {
        const std::string input = raw ? Samples::deflateRaw(body) : Samples::gzip(body);
        // Stops short of the full size, so each cut really lacks something. A gzip cut that lacks
        // only trailer bytes must still be reported, even if the body is complete.
        for (size_t cut = 0; cut < input.size(); ++cut)
        {
            Outcome outcome = gunzip(input.substr(0, cut), raw);
            // How much comes out for a given cut is left open; whatever does must be a prefix of
            // the body.
            ASSERT_EQ(outcome.output, body.substr(0, outcome.output.size())) << "raw " << raw << " cut at " << cut;
            ASSERT_EQ(outcome.error, truncated) << "raw " << raw << " cut at " << cut;
            ASSERT_FALSE(outcome.ended);
        }
        Outcome whole = gunzip(input, raw);
        EXPECT_TRUE(whole.output == body);
        EXPECT_EQ(whole.error, "");
    }
}

TEST(FilterGunzip, InputAfterTheEndIsIgnored)
{
    // The extra bytes arrive in the same call as the end of the stream, so the filter has to stop
    // partway through its input.
    Outcome outcome = gunzip(Samples::helloFromTool() + "trailing bytes");
    EXPECT_EQ(outcome.output, "hello");
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.ended);
}

TEST(FilterGunzip, ResetStartsOver)
{
    std::string output;
    String sink(&output);
    Gunzip filter(false, &sink);
    filter.process("garbage", false);
    EXPECT_NE(filter.error(), "");

    // The argument picks the format anew, here from gzip to raw, and the earlier error must be
    // gone.
    ASSERT_TRUE(filter.reset(true));
    EXPECT_EQ(filter.error(), "");
    const std::string raw = Samples::deflateRaw("raw now");
    filter.process(raw.data(), raw.size(), true);
    EXPECT_EQ(output, "raw now");

    ASSERT_TRUE(filter.reset(false));
    EXPECT_FALSE(filter.ended());
    const std::string gzip = Samples::helloFromTool();
    filter.process(gzip.data(), gzip.size(), true);
    // Resetting the filter leaves the sink alone, so the second body lands behind the first.
    EXPECT_EQ(output, "raw nowhello");
    EXPECT_TRUE(filter.ended());
}

TEST(FilterGunzip, DestroyedMidStream)
{
    // a cut-off stream is ended quietly when the filter goes
    const std::string input = Samples::gzip(Samples::sample(100000));
    std::string output;
    String sink(&output);
    {
        Gunzip filter(false, &sink);
        filter.process(input.data(), input.size() / 2, false);
        EXPECT_EQ(filter.error(), "") << "not yet known to be cut off";
    }
    EXPECT_GT(output.size(), 0u);
    // The body is built a second time, which relies on sample() giving the same bytes for the same
    // size.
    EXPECT_EQ(output, Samples::sample(100000).substr(0, output.size()));
}
