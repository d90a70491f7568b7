#pragma once
// The loop by which a connection hands received octets to ReceivedFrame, and
// the way the transport feeds it, for tests of the frame reader. Sizes are
// 64-bit throughout, as a frame's total size may pass 32 bits.
#include <cstdint>
#include <string>
#include <vector>
#include "amqp/frames/receivedframe.h"
#include "amqp/protocolexception.h"
#include "amqp/reducedbuffer.h"
#include "amqp/tests/stringbuffer.h"

namespace AMQP
{
namespace Test
{

struct ParseOutcome
{
    uint64_t consumed = 0; // octets of the frames handled
    uint64_t expected = 7; // octets the next call needs at least
    std::string error;     // text of the ProtocolException that stopped it
};

// Handles every complete frame at the start of buffer.
inline ParseOutcome parseFrames(const Buffer &buffer, uint32_t max, FrameProcessor &processor)
{
    ParseOutcome outcome;
    try
    {
        while (outcome.consumed < buffer.size())
        {
            ReducedBuffer rest(buffer, outcome.consumed);
            ReceivedFrame frame(rest, max);
            if (!frame.complete())
            {
                outcome.expected = frame.header() ? frame.totalSize() : 7;
                return outcome;
            }
            frame.process(&processor);
            outcome.consumed += frame.totalSize();
        }
    }
    catch (const ProtocolException &error)
    {
        outcome.error = error.what();
    }
    return outcome;
}

inline ParseOutcome parseFrames(const std::string &octets, uint32_t max, FrameProcessor &processor)
{
    StringBuffer buffer(octets);
    return parseFrames(buffer, max, processor);
}

// Feeds octets in pieces that end at the offsets in cuts (ascending), as a
// transport does: it keeps what was not consumed and calls again with it and
// the next piece; it stops at the first error. Returns the octets consumed in
// all and the error text.
inline ParseOutcome feedFrames(const std::string &octets, const std::vector<size_t> &cuts, uint32_t max,
                               FrameProcessor &processor)
{
    ParseOutcome total;
    std::string held;
    size_t from = 0;
    std::vector<size_t> ends(cuts);
    ends.push_back(octets.size());
    for (size_t end : ends)
    {
        if (end < from) continue;
        held.append(octets, from, end - from);
        from = end;
        ParseOutcome step = parseFrames(held, max, processor);
        total.consumed += step.consumed;
        total.expected = step.expected;
        held.erase(0, step.consumed);
        if (!step.error.empty())
        {
            total.error = step.error;
            break;
        }
    }
    return total;
}

} // namespace Test
} // namespace AMQP
