// Frames per second through the frame writer and reader: publishes (method,
// content header, 1 KiB body) as the channel writes them, and deliveries as
// the connection reads them.
#include <cstdint>
#include <string>
#include <benchmark/benchmark.h>
#include "amqp/copiedbuffer.h"
#include "amqp/envelope.h"
#include "amqp/frames/allframes.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/passthroughbuffer.h"
#include "amqp/reducedbuffer.h"

namespace
{

using namespace AMQP;

// A Buffer over octets held elsewhere, as the transport's receive buffer is.
class ViewBuffer : public Buffer
{
public:
    // Keeps a reference to the string, so a temporary must not be passed.
    explicit ViewBuffer(const std::string &octets) : _octets(octets) {}
    size_t size() const override { return _octets.size(); }
    char byte(size_t pos) const override { return _octets[pos]; }
    // The size argument goes unused: the octets lie in one piece, so a pointer to the first is
    // enough for a range of whatever length.
    const char *data(size_t pos, size_t) const override { return _octets.data() + pos; }
    void *copy(size_t pos, size_t size, void *output) const override
    {
        // char_traits::copy returns its destination, so the caller gets output back.
        return std::char_traits<char>::copy(static_cast<char *>(output), _octets.data() + pos, size);
    }

private:
    // Not owned. The string has to outlive the buffer, and must not be changed while pointers from
    // data() are in use.
    const std::string &_octets;
};

// Takes what a PassthroughBuffer hands on, as a socket write would.
struct Sink
{
    // The connection is not looked at, which is why the benchmarks can pass a null one.
    void onData(Connection *, const char *data, size_t size)
    {
        // Makes the compiler treat the pointer as used, so that the work of producing the octets
        // is not dropped.
        benchmark::DoNotOptimize(data);
        octets += size;
    }
    // Grows over all iterations of one benchmark and is never reset.
    uint64_t octets = 0;
};

// Handles deliveries as a consumer would see them and refuses nothing else.
class DeliveryProcessor : public FrameProcessor
{
public:
    // Both are totals for the life of the processor, not for one pass over the buffer.
    uint64_t deliveries = 0, bodyOctets = 0;

    bool onFrame(const BasicDeliverFrame &frame) override
    {
        // Adds 1 for a nonzero tag and 0 otherwise. The test also makes the decoded tag count for
        // something, so reading it cannot be left out.
        deliveries += frame.deliveryTag() != 0;
        benchmark::DoNotOptimize(frame.routingKey().data());
        return true;
    }
    bool onFrame(const BasicHeaderFrame &frame) override
    {
        benchmark::DoNotOptimize(frame.metaData().timestamp());
        return true;
    }
    bool onFrame(const BodyFrame &frame) override
    {
        // Counts the payload alone, 1024 for each body frame made here, without the octets that
        // frame it.
        bodyOctets += frame.payloadSize();
        return true;
    }
    // This overload and those after it answer false. The buffer in DecodeDelivery holds only
    // deliver, header and body frames, so that benchmark has no use for them.
    bool onFrame(const ConnectionStartFrame &) override { return false; }
    bool onFrame(const ConnectionTuneFrame &) override { return false; }
    bool onFrame(const ConnectionOpenOKFrame &) override { return false; }
    bool onFrame(const ConnectionCloseFrame &) override { return false; }
    bool onFrame(const ConnectionCloseOKFrame &) override { return false; }
    bool onFrame(const ConnectionBlockFrame &) override { return false; }
    bool onFrame(const ConnectionUnblockFrame &) override { return false; }
    bool onFrame(const HeartbeatFrame &) override { return false; }
    bool onFrame(const ChannelOpenOKFrame &) override { return false; }
    bool onFrame(const ChannelFlowOKFrame &) override { return false; }
    bool onFrame(const ChannelCloseFrame &) override { return false; }
    bool onFrame(const ChannelCloseOKFrame &) override { return false; }
    bool onFrame(const ExchangeDeclareOKFrame &) override { return false; }
    bool onFrame(const ExchangeDeleteOKFrame &) override { return false; }
    bool onFrame(const ExchangeBindOKFrame &) override { return false; }
    bool onFrame(const ExchangeUnbindOKFrame &) override { return false; }
    bool onFrame(const QueueDeclareOKFrame &) override { return false; }
    bool onFrame(const QueueBindOKFrame &) override { return false; }
    bool onFrame(const QueuePurgeOKFrame &) override { return false; }
    bool onFrame(const QueueDeleteOKFrame &) override { return false; }
    bool onFrame(const QueueUnbindOKFrame &) override { return false; }
    bool onFrame(const BasicQosOKFrame &) override { return false; }
    bool onFrame(const BasicConsumeOKFrame &) override { return false; }
    bool onFrame(const BasicCancelFrame &) override { return false; }
    bool onFrame(const BasicCancelOKFrame &) override { return false; }
    bool onFrame(const BasicReturnFrame &) override { return false; }
    bool onFrame(const BasicGetOKFrame &) override { return false; }
    bool onFrame(const BasicGetEmptyFrame &) override { return false; }
    bool onFrame(const BasicAckFrame &) override { return false; }
    bool onFrame(const BasicRecoverOKFrame &) override { return false; }
    bool onFrame(const BasicNackFrame &) override { return false; }
    bool onFrame(const ConfirmSelectOKFrame &) override { return false; }
    bool onFrame(const TransactionSelectOKFrame &) override { return false; }
    bool onFrame(const TransactionCommitOKFrame &) override { return false; }
    bool onFrame(const TransactionRollbackOKFrame &) override { return false; }
};

// Built on the first call and kept until exit, so pointers into these octets stay valid through
// each benchmark.
const std::string &body()
{
    static const std::string octets(1024, 'b');
    return octets;
}

// A message as the delayer forwards it: a due time and a few properties.
Envelope envelope()
{
    Envelope envelope(body().data(), body().size());
    envelope.setContentType("application/json");
    envelope.setDeliveryMode(2);
    envelope.setTimestamp(1700000000);
    envelope.setMessageID("msg-000001");
    return envelope;
}

// Encodes the frame into a buffer of its own and adds the octets at the end of the string, so
// successive calls lay frames out back to back as they would arrive from a socket.
template <typename Frame>
void append(std::string &octets, const Frame &frame)
{
    CopiedBuffer buffer(frame);
    octets.append(buffer.data(), buffer.size());
}

void setFrameRate(benchmark::State &state, uint64_t frames)
{
    // kIsRate divides the value by the elapsed time, so the caller passes the total for the whole
    // run, not the frames of one iteration.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// Publishing straight to the handler, as a connected channel does.
void EncodePublishPassthrough(benchmark::State &state)
{
    Sink sink;
    Envelope message = envelope();
    uint64_t tag = 0;
    for (auto _ : state)
    {
        // Made inside the loop, so building the key is part of the measured time.
        std::string key = "orders.eu";
        // Each buffer is a temporary that ends with its statement, so one frame is done with
        // before the next begins. The order method, header, body is the one AMQP requires for a
        // message.
        PassthroughBuffer(nullptr, &sink, BasicPublishFrame(1, "delayed", key, false, false));
        PassthroughBuffer(nullptr, &sink, BasicHeaderFrame(1, message));
        PassthroughBuffer(nullptr, &sink, BodyFrame(1, message.body(), uint32_t(message.bodySize())));
        ++tag;
    }
    benchmark::DoNotOptimize(sink.octets);
    // The tag counts iterations here, and each wrote three frames: 1000 iterations are 3000
    // frames.
    setFrameRate(state, tag * 3);
    state.SetBytesProcessed(int64_t(sink.octets));
}
BENCHMARK(EncodePublishPassthrough);

// Publishing into heap copies, as a channel that waits for a reply queues them.
void EncodePublishCopied(benchmark::State &state)
{
    Envelope message = envelope();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        // The three copies live together until the end of the iteration, so both making and
        // releasing them are timed.
        CopiedBuffer method(BasicPublishFrame(1, "delayed", "orders.eu", false, false));
        CopiedBuffer header(BasicHeaderFrame(1, message));
        CopiedBuffer content(BodyFrame(1, message.body(), uint32_t(message.bodySize())));
        benchmark::DoNotOptimize(content.data());
        frames += 3;
    }
    setFrameRate(state, frames);
}
BENCHMARK(EncodePublishCopied);

// Reading publishes back with the frame classes' readers.
void DecodePublish(benchmark::State &state)
{
    // The octets are encoded once before the loop, so that only reading is timed.
    std::string octets;
    Envelope message = envelope();
    append(octets, BasicPublishFrame(1, "delayed", "orders.eu", false, false));
    append(octets, BasicHeaderFrame(1, message));
    append(octets, BodyFrame(1, message.body(), uint32_t(message.bodySize())));
    ViewBuffer buffer(octets);
    uint64_t frames = 0;
    for (auto _ : state)
    {
        // Starts again at the first frame on each iteration. The blocks below depend on the order
        // in which the frames were appended: each moves the offset past its own frame, and the
        // next one reads from there.
        size_t offset = 0;
        {
            ReducedBuffer rest(buffer, offset);
            ReceivedFrame received(rest, 131072);
            // A method frame's payload opens with a 16-bit class id and a 16-bit method id. Both
            // have to be taken off first, or the publish reader would take them for its arguments.
            received.nextUint16();
            received.nextUint16();
            BasicPublishFrame publish(received);
            benchmark::DoNotOptimize(publish.routingKey().data());
            offset += received.totalSize();
        }
        {
            ReducedBuffer rest(buffer, offset);
            ReceivedFrame received(rest, 131072);
            // A content header opens with the class id but has no method id, so only one value is
            // taken off here.
            received.nextUint16();
            BasicHeaderFrame header(received);
            benchmark::DoNotOptimize(header.bodySize());
            offset += received.totalSize();
        }
        {
            ReducedBuffer rest(buffer, offset);
            ReceivedFrame received(rest, 131072);
            // A body frame's payload is the content itself, so nothing is skipped. The offset
            // stays as it is, since this is the last frame and the next iteration resets it.
            BodyFrame content(received);
            benchmark::DoNotOptimize(content.payload());
        }
        frames += 3;
    }
    setFrameRate(state, frames);
}
BENCHMARK(DecodePublish);

// Writing deliveries as the broker would send them.
void EncodeDelivery(benchmark::State &state)
{
    Sink sink;
    Envelope message = envelope();
    uint64_t tag = 0;
    for (auto _ : state)
    {
        // Raised before use, so the first delivery has tag 1 and the final value equals the number
        // of iterations.
        ++tag;
        PassthroughBuffer(nullptr, &sink,
                          BasicDeliverFrame(1, "amq.ctag-abcdefghijkl", tag, false, "delayed", "orders.eu"));
        PassthroughBuffer(nullptr, &sink, BasicHeaderFrame(1, message));
        PassthroughBuffer(nullptr, &sink, BodyFrame(1, message.body(), uint32_t(message.bodySize())));
    }
    setFrameRate(state, tag * 3);
}
BENCHMARK(EncodeDelivery);

// Reading deliveries through envelope checks and dispatch, 64 to a buffer, as
// the connection's parse loop does.
void DecodeDelivery(benchmark::State &state)
{
    std::string octets;
    Envelope message = envelope();
    // Gives 192 frames with 65536 body octets in all; tags start at 1 because the processor does
    // not count tag 0.
    for (uint64_t tag = 1; tag <= 64; ++tag)
    {
        append(octets, BasicDeliverFrame(1, "amq.ctag-abcdefghijkl", tag, false, "delayed", "orders.eu"));
        append(octets, BasicHeaderFrame(1, message));
        append(octets, BodyFrame(1, message.body(), uint32_t(message.bodySize())));
    }
    ViewBuffer buffer(octets);
    DeliveryProcessor processor;
    uint64_t frames = 0;
    for (auto _ : state)
    {
        uint64_t processed = 0;
        while (processed < buffer.size())
        {
            ReducedBuffer rest(buffer, processed);
            // Each frame is read from a view that begins at the first unread octet. A 1024-octet
            // body takes 1032 on the wire, with 7 octets of frame header before it and 1 end octet
            // after, so processed has to move by the total size and not by the payload.
            ReceivedFrame frame(rest, 131072);
            // Leaves the pass when the rest is not a whole frame, as such a frame cannot be
            // dispatched.
            if (!frame.complete()) break;
            frame.process(&processor);
            processed += frame.totalSize();
            ++frames;
        }
    }
    benchmark::DoNotOptimize(processor.bodyOctets);
    setFrameRate(state, frames);
    // Bytes per second are therefore body octets only, while the frame rate also counts the
    // deliver and header frames.
    state.SetBytesProcessed(int64_t(processor.bodyOctets));
}
BENCHMARK(DecodeDelivery);

} // namespace
