// A node that sets no frame maximum (frame_max = 0) sends a body in one frame, however large:
// a message the library can assemble arrives whole, also when its one frame is far larger than
// any maximum a broker negotiates by default.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "amqp/deferredconsumer.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/flags.h"
#include "amqp/message.h"
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

std::string pattern(size_t size)
{
    std::string result(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        result[i] = char(x >> 24);
    }
    return result;
}

TEST(UnlimitedFrames, MessageInOneFrameOfEightyMebibytes)
{
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_NODE_PORT));
    AMQP::TcpChannel channel(&connection);
    std::vector<std::string> errors;
    channel.onError([&](const char *message) { errors.push_back(message); });
    ASSERT_TRUE(loop.runUntil([&] { return channel.ready(); }, 20)) << recorder.joined();
    ASSERT_EQ(0u, connection.maxFrame());

    const std::string queue = unique("unlimited");
    bool declared = false;
    channel.declareQueue(queue, AMQP::exclusive).onSuccess([&] { declared = true; });
    ASSERT_TRUE(loop.runUntil([&] { return declared; }, 20)) << recorder.joined();

    // below the broker's own bound on messages, above every frame size a node offers by default
    const std::string body = pattern(80u << 20);
    AMQP::TcpChannel publishing(&connection);
    AMQP::Reliable<AMQP::Tagger> reliable(publishing);
    bool acked = false;
    reliable.publish("", queue, AMQP::Envelope(body.data(), body.size())).onAck([&] { acked = true; });

    std::vector<uint64_t> sizes;
    bool same = false;
    channel.consume(queue).onMessage([&](const AMQP::Message &message, uint64_t tag, bool) {
        sizes.push_back(message.bodySize());
        same = std::string(message.body(), message.bodySize()) == body;
        channel.ack(tag);
    });
    loop.runUntil([&] { return (acked && !sizes.empty()) || recorder.has("detached"); }, 120);
    ASSERT_TRUE(acked && !sizes.empty()) << recorder.joined();
    EXPECT_EQ(std::vector<uint64_t>{body.size()}, sizes);
    EXPECT_TRUE(same);
    EXPECT_EQ(std::vector<std::string>{}, errors);
    EXPECT_FALSE(recorder.has("lost")) << recorder.joined();

    connection.close();
    EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
    EXPECT_TRUE(recorder.has("closed")) << recorder.joined();
}

} // namespace
