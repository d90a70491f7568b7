/*
 * Turns the frames a reader processes into two parallel records, so that a test can check both the
 * typed fields and the octets after the receive buffer is gone. The overloads end in one template,
 * which serialises the frame and then stores a copy, so an index means the same frame in both
 * lists. Body frames take a detour first, because their payload lies in memory the recorder
 * doesn't own. Tests get the typed copy back by index, with the type checked at run time.
 */
#pragma once
// A FrameProcessor for tests: keeps a copy of every frame handed to it, with
// its octets written again by the frame itself, in arrival order.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "amqp/copiedbuffer.h"
#include "amqp/frames/allframes.h"
#include "amqp/frames/frameprocessor.h"

namespace AMQP
{
namespace Test
{

// Can't be copied, because frames owns its elements through unique_ptr, so pass it by reference.
// That also keeps each body frame together with the payload it points into.
class FrameRecorder : public FrameProcessor
{
public:
    // Copies of the frames; a body frame's copy refers to a copy of its payload.
    std::vector<std::unique_ptr<ExtFrame>> frames;
    // What each frame writes when it is serialised again.
    std::vector<std::string> octets;

    // Throws std::out_of_range when fewer frames have arrived and std::bad_cast when the frame at
    // index has another type, so a wrong expectation fails the test instead of reading the wrong
    // fields. The reference survives later arrivals: the vector moves its pointers, not the
    // frames.
    template <typename FrameType>
    const FrameType &at(size_t index) const
    {
        return dynamic_cast<const FrameType &>(*frames.at(index));
    }

    // The overloads can't be merged into one that takes a base class: the static type of the
    // argument selects keep's FrameType, and with it the class that is copied.
    bool onFrame(const ConnectionStartFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionTuneFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionOpenOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionCloseFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionCloseOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionBlockFrame &frame) override { return keep(frame); }
    bool onFrame(const ConnectionUnblockFrame &frame) override { return keep(frame); }
    bool onFrame(const ChannelOpenOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ChannelFlowOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ChannelCloseFrame &frame) override { return keep(frame); }
    bool onFrame(const ChannelCloseOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ExchangeDeclareOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ExchangeDeleteOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ExchangeBindOKFrame &frame) override { return keep(frame); }
    bool onFrame(const ExchangeUnbindOKFrame &frame) override { return keep(frame); }
    bool onFrame(const QueueDeclareOKFrame &frame) override { return keep(frame); }
    bool onFrame(const QueueBindOKFrame &frame) override { return keep(frame); }
    bool onFrame(const QueuePurgeOKFrame &frame) override { return keep(frame); }
    bool onFrame(const QueueDeleteOKFrame &frame) override { return keep(frame); }
    bool onFrame(const QueueUnbindOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicQosOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicConsumeOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicCancelFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicCancelOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicReturnFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicDeliverFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicGetOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicGetEmptyFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicAckFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicRecoverOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicNackFrame &frame) override { return keep(frame); }
    bool onFrame(const ConfirmSelectOKFrame &frame) override { return keep(frame); }
    bool onFrame(const TransactionSelectOKFrame &frame) override { return keep(frame); }
    bool onFrame(const TransactionCommitOKFrame &frame) override { return keep(frame); }
    bool onFrame(const TransactionRollbackOKFrame &frame) override { return keep(frame); }
    bool onFrame(const BasicHeaderFrame &frame) override { return keep(frame); }
    bool onFrame(const HeartbeatFrame &frame) override { return keep(frame); }

    bool onFrame(const BodyFrame &frame) override
    {
        // The payload must be copied before the frame is built, since the new frame takes its
        // pointer from the stored string.
        _payloads.emplace_back(frame.payload(), frame.payloadSize());
        return keep(BodyFrame(frame.channel(), _payloads.back().data(), frame.payloadSize()));
    }

private:
    template <typename FrameType>
    bool keep(const FrameType &frame)
    {
        // CopiedBuffer holds the octets that the frame writes, envelope included, not the octets
        // that were received. A difference between the two shows a fault in reading or writing.
        CopiedBuffer copy(frame);
        octets.emplace_back(copy.data(), copy.size());
        frames.push_back(std::make_unique<FrameType>(frame));
        return true;
    }

    // Has to be a container that leaves its elements in place when it grows. A vector would move
    // its strings, and a short string keeps its characters inside the object, so earlier body
    // frames would point to freed memory.
    std::deque<std::string> _payloads;
};

} // namespace Test
} // namespace AMQP
