// Messages per second through the whole engine over an in-memory transport:
// confirmed publishes of 1 KiB bodies with the broker's acknowledgements fed
// back, and deliveries of 1 KiB bodies assembled and acknowledged. No socket:
// written octets are only counted, broker octets are made once in advance.
#include <cstdint>
#include <memory>
#include <string>
#include <benchmark/benchmark.h>
#include "amqp/buffer.h"
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/connectionhandler.h"
#include "amqp/copiedbuffer.h"
#include "amqp/deferredconsumer.h"
#include "amqp/envelope.h"
#include "amqp/frames/allframes.h"
#include "amqp/login.h"
#include "amqp/reliable.h"

namespace
{

using namespace AMQP;

// A Buffer over octets held elsewhere, as the transport's receive buffer is.
class ViewBuffer : public Buffer
{
public:
    explicit ViewBuffer(const std::string &octets) : _octets(octets) {}
    size_t size() const override { return _octets.size(); }
    char byte(size_t pos) const override { return _octets[pos]; }
    const char *data(size_t pos, size_t) const override { return _octets.data() + pos; }
    void *copy(size_t pos, size_t size, void *output) const override
    {
        return std::char_traits<char>::copy(static_cast<char *>(output), _octets.data() + pos, size);
    }

private:
    const std::string &_octets;
};

std::string encode(const Frame &frame)
{
    CopiedBuffer buffer(frame);
    return std::string(buffer.data(), buffer.size());
}

// The transport: counts what the client writes, feeds what the broker says.
class Memory : public ConnectionHandler
{
public:
    void onData(Connection *, const char *data, size_t size) override
    {
        benchmark::DoNotOptimize(data);
        written += size;
    }
    void onError(Connection *, const char *) override { ++errors; }

    void feed(Connection &connection, const std::string &octets)
    {
        ViewBuffer buffer(octets);
        connection.parse(buffer);
    }

    uint64_t written = 0;
    uint64_t errors = 0;
};

// A connection after the handshake with one open channel.
struct Engine
{
    Engine()
    {
        Table server;
        memory.feed(connection, encode(ConnectionStartFrame(0, 9, server, "PLAIN", "en_US")));
        memory.feed(connection, encode(ConnectionTuneFrame(0, 131072, 0)));
        memory.feed(connection, encode(ConnectionOpenOKFrame()));
        channel = std::make_unique<Channel>(&connection);
        memory.feed(connection, encode(ChannelOpenOKFrame(channel->id())));
    }

    Memory memory;
    Connection connection{&memory, Login("guest", "guest"), "/"};
    std::unique_ptr<Channel> channel;
};

const std::string body(1024, 'm');

// One publish per iteration through Reliable<Tagger>; the broker acknowledges
// every `batch` publishes with one multiple ack, as it does under load.
void ConfirmedPublish(benchmark::State &state)
{
    const uint64_t batch = uint64_t(state.range(0));
    Engine engine;
    Reliable<> reliable(*engine.channel);
    engine.memory.feed(engine.connection, encode(ConfirmSelectOKFrame(engine.channel->id())));
    uint64_t acknowledged = 0, published = 0;
    Envelope envelope(body.data(), body.size());
    envelope.setContentType("application/octet-stream");
    envelope.setTimestamp(1700000000);
    for (auto _ : state)
    {
        reliable.publish("exchange", "routing.key", envelope).onAck([&acknowledged] { ++acknowledged; });
        if (++published % batch == 0)
        {
            engine.memory.feed(engine.connection, encode(BasicAckFrame(engine.channel->id(), published, true)));
        }
    }
    if (engine.memory.errors != 0 || acknowledged + reliable.unacknowledged() != published)
    {
        state.SkipWithError("publishes went missing");
    }
    state.SetItemsProcessed(int64_t(published));
    state.SetBytesProcessed(int64_t(published * body.size()));
}
BENCHMARK(ConfirmedPublish)->Arg(1)->Arg(100);

// The same publishes through the bare Tagger, without a result per publish.
void TaggedPublish(benchmark::State &state)
{
    Engine engine;
    Tagger tagger(*engine.channel);
    engine.memory.feed(engine.connection, encode(ConfirmSelectOKFrame(engine.channel->id())));
    Envelope envelope(body.data(), body.size());
    uint64_t published = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(tagger.publish("exchange", "routing.key", envelope));
        if (++published % 100 == 0)
        {
            engine.memory.feed(engine.connection, encode(BasicAckFrame(engine.channel->id(), published, true)));
        }
    }
    state.SetItemsProcessed(int64_t(published));
}
BENCHMARK(TaggedPublish);

// Batches of 1000 deliveries (deliver, header, one body frame) parsed in one
// call; each message is assembled, handed to the callback and acknowledged.
// Argument 1 streams the body through the data callback instead.
void DeliveryWithAck(benchmark::State &state)
{
    const bool streamed = state.range(0) != 0;
    const int perBatch = 1000;
    Engine engine;
    const uint16_t id = engine.channel->id();
    DeferredConsumer &consumer = engine.channel->consume("queue", "ctag");
    engine.memory.feed(engine.connection, encode(BasicConsumeOKFrame(id, "ctag")));
    uint64_t received = 0, octets = 0;
    Channel *channel = engine.channel.get();
    if (streamed)
    {
        consumer.onData([&octets](const char *, uint64_t size) { octets += size; })
            .onDelivered([&](uint64_t tag, bool) {
                ++received;
                channel->ack(tag);
            });
    }
    else
    {
        consumer.onMessage([&](const Message &message, uint64_t tag, bool) {
            octets += message.bodySize();
            ++received;
            channel->ack(tag);
        });
    }
    MetaData properties;
    properties.setContentType("application/octet-stream");
    properties.setTimestamp(1700000000);
    std::string batch;
    for (int i = 0; i < perBatch; ++i)
    {
        batch += encode(BasicDeliverFrame(id, "ctag", uint64_t(i + 1), false, "exchange", "routing.key"));
        batch += encode(BasicHeaderFrame(id, properties, body.size()));
        batch += encode(BodyFrame(id, body.data(), uint32_t(body.size())));
    }
    for (auto _ : state) engine.memory.feed(engine.connection, batch);
    if (engine.memory.errors != 0 || received != uint64_t(state.iterations()) * perBatch)
    {
        state.SkipWithError("deliveries went missing");
    }
    state.SetItemsProcessed(int64_t(received));
    state.SetBytesProcessed(int64_t(octets));
}
BENCHMARK(DeliveryWithAck)->Arg(0)->Arg(1);

} // namespace
