// Fuzz target: the bytes a broker sends to a connection, handed over as a transport does (what
// parse leaves is offered again with the next bytes). Before any byte arrives the client has
// asked for what the service asks for: a consumer with acknowledgements, a get, returned
// messages, confirmed publishes and queue and exchange operations, so that the broker's answers,
// deliveries and their content reach the code that handles them. Each input is fed whole and
// again in small pieces. Every table that arrives must encode to exactly the size it reports.
#include "amqp/buffer.h"
#include "amqp/channel.h"
#include "amqp/connection.h"
#include "amqp/connectionhandler.h"
#include "amqp/deferredcancel.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredget.h"
#include "amqp/deferredqueue.h"
#include "amqp/deferredrecall.h"
#include "amqp/envelope.h"
#include "amqp/flags.h"
#include "amqp/login.h"
#include "amqp/message.h"
#include "amqp/numericfield.h"
#include "amqp/outbuffer.h"
#include "amqp/reliable.h"
#include "amqp/table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// the bytes received so far, in a block of their exact size; a read outside is a fault
class Received : public AMQP::Buffer
{
public:
    explicit Received(const std::string &bytes) : _size(bytes.size()), _bytes(new char[bytes.size()])
    {
        std::memcpy(_bytes.get(), bytes.data(), _size);
    }
    size_t size() const override { return _size; }
    char byte(size_t pos) const override { return *data(pos, 1); }
    const char *data(size_t pos, size_t size) const override
    {
        if (pos > _size || size > _size - pos) abort();
        return _bytes.get() + pos;
    }
    void *copy(size_t pos, size_t size, void *output) const override
    {
        return std::memcpy(output, data(pos, size), size);
    }

private:
    size_t _size;
    std::unique_ptr<char[]> _bytes;
};

class Counter : public AMQP::OutBuffer
{
public:
    void append(const char *, size_t size) override { bytes += size; }
    size_t bytes = 0;
};

// a table is printed, and encodes to the size it reports
void check(const AMQP::Table &table)
{
    std::ostringstream text;
    text << table;
    Counter counter;
    table.fill(counter);
    if (counter.bytes != table.size()) abort();
}

class Transport : public AMQP::ConnectionHandler
{
public:
    void onProperties(AMQP::Connection *, const AMQP::Table &server, AMQP::Table &client) override
    {
        check(server);
        client.set("product", server.get("product"));
    }
    uint16_t onNegotiate(AMQP::Connection *, uint16_t interval) override { return interval; }
    void onData(AMQP::Connection *, const char *, size_t size) override { written += size; }
    void onError(AMQP::Connection *, const char *message) override { (void)std::strlen(message); }

    size_t written = 0;
};

// the broker's bytes in pieces of the given size (0: whole)
void run(const char *data, size_t size, size_t piece)
{
    Transport transport;
    auto connection = std::make_unique<AMQP::Connection>(&transport, AMQP::Login("guest", "guest"), "/");
    AMQP::Channel consumer(connection.get());
    AMQP::Channel publisher(connection.get());
    AMQP::Channel admin(connection.get());

    // what arrives is republished, so that its properties are written as well as read
    AMQP::Reliable<AMQP::Tagger> reliable(publisher);
    auto received = [&](const AMQP::Message &message) {
        check(message.headers());
        if (message.bodySize() > 0 && message.body() == nullptr) abort();
        reliable.publish("out", message.routingKey(), message);
    };

    consumer.setQos(10);
    consumer.consume("q", "tag")
        .onMessage([&](const AMQP::Message &message, uint64_t tag, bool) {
            received(message);
            consumer.ack(tag);
        })
        .onCancelled([](const std::string &) {});
    consumer.get("q").onMessage([&](const AMQP::Message &message, uint64_t tag, bool) {
        received(message);
        consumer.reject(tag, AMQP::requeue);
    });
    consumer.recall().onReturned(
        [&](const AMQP::Message &message, int16_t, const std::string &) { received(message); });

    AMQP::Envelope envelope("body", 4);
    for (int i = 0; i < 3; ++i) reliable.publish("out", "key", envelope).onAck([] {}).onNack([] {}).onLost([] {});

    AMQP::Table arguments;
    arguments.set("x-max-length", AMQP::Long(10));
    admin.declareQueue("q", AMQP::durable, arguments).onSuccess([](const std::string &, uint32_t, uint32_t) {});
    admin.declareExchange("out", AMQP::fanout);
    admin.bindQueue("out", "q", "key");
    admin.purgeQueue("q").onSuccess([](uint32_t) {});
    admin.removeQueue("q").onSuccess([](uint32_t) {});
    admin.unbindQueue("out", "q", "key");
    admin.removeExchange("out");
    consumer.cancel("tag").onSuccess([](const std::string &) {});
    reliable.onError([](const char *message) { (void)std::strlen(message); });

    std::string held;
    size_t offset = 0;
    while (offset < size)
    {
        size_t length = piece == 0 ? size : std::min(piece, size - offset);
        held.append(data + offset, length);
        offset += length;
        Received buffer(held);
        uint64_t consumed = connection->parse(buffer);
        if (consumed > held.size()) abort();
        held.erase(0, consumed);
    }
    reliable.close();
    connection->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    run(bytes, size, 0);
    // pieces small enough to cut most frames, few enough to stay fast
    run(bytes, size, std::max<size_t>(7, size / 64));
    return 0;
}
