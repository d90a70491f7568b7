// A bounded, seeded mutation run over the frame reader: frames the library
// writes, damaged at random, must only ever fail with a ProtocolException, and
// whole and split input must agree. Run under the sanitizers in CI.
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "amqp/tests/framecases.h"
#include "amqp/tests/frameparsing.h"
#include "amqp/tests/framerecorder.h"

namespace AMQP
{
namespace Test
{
namespace
{

class Mutator
{
public:
    explicit Mutator(uint32_t seed) : _random(seed) {}

    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(_random); }

    std::string mutate(std::string octets)
    {
        size_t count = 1 + below(4);
        for (size_t i = 0; i < count; ++i)
        {
            size_t at = below(octets.size() + 1);
            switch (below(7))
            {
            case 0: // flip a bit
                if (at < octets.size()) octets[at] = char(octets[at] ^ (1 << below(8)));
                break;
            case 1: // any octet
                if (at < octets.size()) octets[at] = char(below(256));
                break;
            case 2: // a length or size field set to an edge value
            {
                static const uint32_t edges[] = {0, 1, 7, 8, 255, 256, 4088, 4089, 0x7FFFFFFF, 0xFFFFFFF8, 0xFFFFFFFF};
                uint32_t value = edges[below(sizeof edges / sizeof edges[0])];
                for (int b = 0; b < 4 && at + b < octets.size(); ++b) octets[at + b] = char(value >> (24 - 8 * b));
                break;
            }
            case 3: // cut short
                octets.resize(at);
                break;
            case 4: // insert octets
                octets.insert(at, std::string(1 + below(8), char(below(256))));
                break;
            case 5: // remove octets
                if (at < octets.size()) octets.erase(at, 1 + below(8));
                break;
            default: // repeat a slice
                if (at < octets.size()) octets.insert(below(octets.size()), octets.substr(at, 1 + below(32)));
                break;
            }
        }
        return octets;
    }

private:
    std::mt19937 _random;
};

TEST(ReceivedFrameFuzz, DamagedFramesFailCleanlyAndSplitInputAgrees)
{
    std::vector<std::string> corpus;
    for (const FrameCase &c : frameCases()) corpus.push_back(serialise(*c.build()));

    static const uint32_t maxima[] = {0, 1, 7, 8, 64, 4096, 131072};
    Mutator mutator(20240611);
    size_t failures = 0;
    for (int iteration = 0; iteration < 40000; ++iteration)
    {
        std::string octets;
        size_t frames = 1 + mutator.below(4);
        for (size_t i = 0; i < frames; ++i) octets += corpus[mutator.below(corpus.size())];
        octets = mutator.mutate(octets);
        uint32_t max = maxima[mutator.below(sizeof maxima / sizeof maxima[0])];

        ParseOutcome whole, split;
        FrameRecorder first, second;
        size_t cut = mutator.below(octets.size() + 1);
        try
        {
            whole = feedFrames(octets, {}, max, first);
            split = feedFrames(octets, {cut}, max, second);
        }
        catch (const std::exception &error)
        {
            FAIL() << "iteration " << iteration << ": " << error.what();
        }
        ASSERT_LE(whole.consumed, octets.size()) << "iteration " << iteration;
        ASSERT_EQ(split.consumed, whole.consumed) << "iteration " << iteration << " cut " << cut;
        ASSERT_EQ(split.error, whole.error) << "iteration " << iteration << " cut " << cut;
        ASSERT_EQ(second.octets, first.octets) << "iteration " << iteration << " cut " << cut;
        if (!whole.error.empty()) ++failures;
    }
    // the run means something only when both outcomes are common
    EXPECT_GT(failures, 4000u);
    EXPECT_LT(failures, 38000u);
}

} // namespace
} // namespace Test
} // namespace AMQP
