// Output held back by TcpConnection::hold: queued in order until release writes it, and a write
// of held output that fails (the peer gone before the release, or midway through the output) is
// reported once, at the socket's next event, never from inside release. Against a peer on
// loopback that speaks the handshake by hand.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

const std::string Heartbeat = u8(8) + u16(0) + u32(0) + u8(0xCE);

// A peer that opens the connection by hand (no heartbeats), then either reads everything until
// the client ends and counts the heartbeat frames in it, or reads nothing and, once told, resets
// the connection.
class Peer
{
public:
    explicit Peer(bool reading) : _reading(reading)
    {
        // small buffers, so that the client's output outgrows them
        _listener = listenOnLoopback(port, reading ? 0 : 4096);
        _thread = std::thread([this] { run(); });
    }
    ~Peer()
    {
        finish();
        close(_listener);
    }

    // Waits until the peer has ended its side.
    void finish()
    {
        reset = true;
        if (_thread.joinable()) _thread.join();
    }

    int port;
    std::atomic<bool> reset{false};
    std::atomic<uint64_t> heartbeats{0};
    std::atomic<bool> inOrder{true}; // nothing but heartbeats after the first one

private:
    void run()
    {
        pollfd entry{_listener, POLLIN, 0};
        if (poll(&entry, 1, 10000) != 1) return;
        int fd = accept(_listener, nullptr, nullptr);
        openByHand(fd, 131072);
        if (_reading)
        {
            read(fd);
        }
        else
        {
            while (!reset) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // a reset, not an orderly end: the client's next write fails
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        close(fd);
    }

    // everything the client sends, until it ends: the protocol header, the handshake, then frames
    void read(int fd)
    {
        std::string data;
        char chunk[65536];
        pollfd entry{fd, POLLIN, 0};
        while (poll(&entry, 1, 30000) == 1)
        {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            data.append(chunk, size_t(n));
        }
        size_t at = 8; // past the protocol header
        bool seen = false;
        while (at + 7 <= data.size())
        {
            uint32_t size = uint32_t(uint8_t(data[at + 3])) << 24 | uint32_t(uint8_t(data[at + 4])) << 16 |
                            uint32_t(uint8_t(data[at + 5])) << 8 | uint32_t(uint8_t(data[at + 6]));
            bool heartbeat = data.compare(at, Heartbeat.size(), Heartbeat) == 0;
            if (heartbeat)
            {
                seen = true;
                ++heartbeats;
            }
            else if (seen)
            {
                inOrder = false;
            }
            at += 7 + size + 1;
        }
    }

    bool _reading;
    int _listener;
    std::thread _thread;
};

TEST(TcpHolding, HeldOutputLeavesInOrderOnRelease)
{
    Peer peer(true);
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(peer.port));
    ASSERT_TRUE(loop.runUntil([&] { return connection.ready(); }, 60)) << recorder.joined();
    ASSERT_TRUE(loop.runUntil([&] { return connection.queued() == 0; }, 60));

    constexpr uint64_t count = 1000;
    connection.hold();
    for (uint64_t i = 0; i < count; ++i) ASSERT_TRUE(connection.heartbeat());
    // nothing has been written yet
    EXPECT_EQ(connection.queued(), count * Heartbeat.size());
    connection.release();
    ASSERT_TRUE(loop.runUntil([&] { return connection.queued() == 0; }, 60));
    // a release without a hold, or a second one, writes nothing new
    connection.release();
    EXPECT_EQ(connection.queued(), 0u);
    // output after the release goes out as it is sent
    ASSERT_TRUE(connection.heartbeat());
    ASSERT_TRUE(loop.runUntil([&] { return connection.queued() == 0; }, 60));

    connection.close(true);
    EXPECT_TRUE(loop.runOut(60));
    peer.finish();
    EXPECT_EQ(peer.heartbeats, count + 1);
    EXPECT_TRUE(peer.inOrder);
    EXPECT_EQ(recorder.count("error:connection prematurely closed by client"), 1u) << recorder.joined();
    EXPECT_EQ(recorder.count("error:connection lost"), 0u) << recorder.joined();
}

TEST(TcpHolding, FailedWriteOfHeldOutputIsReportedOnceAtTheNextEvent)
{
    struct Case
    {
        const char *name;
        bool goneBefore; // the peer is gone before the release, else once the release wrote part
    } cases[] = {{"peer gone before the release", true}, {"peer gone midway", false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Peer peer(false);
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, address(peer.port));
        ASSERT_TRUE(loop.runUntil([&] { return connection.ready(); }, 60)) << recorder.joined();
        ASSERT_TRUE(loop.runUntil([&] { return connection.queued() == 0; }, 60));
        int small = 4096;
        setsockopt(connection.fileno(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

        // far more than the two small socket buffers take
        connection.hold();
        for (int i = 0; i < 200000; ++i) ASSERT_TRUE(connection.heartbeat());
        size_t held = connection.queued();
        if (c.goneBefore)
        {
            peer.finish();
            // the reset has reached the client's socket
            pollfd entry{connection.fileno(), POLLIN, 0};
            ASSERT_EQ(poll(&entry, 1, 30000), 1);
        }

        size_t events = recorder.events.size();
        connection.release();
        // nothing is reported from inside the release
        EXPECT_EQ(recorder.events.size(), events) << recorder.joined();
        EXPECT_FALSE(connection.closed());
        if (!c.goneBefore)
        {
            ASSERT_GT(connection.queued(), 0u);
            ASSERT_LT(connection.queued(), held);
            peer.finish();
        }

        EXPECT_TRUE(loop.runOut(60)) << recorder.joined();
        EXPECT_EQ(recorder.count("error:connection lost"), 1u) << recorder.joined();
        EXPECT_EQ(recorder.count("lost"), 1u) << recorder.joined();
        EXPECT_EQ(recorder.events.back(), "detached") << recorder.joined();
        EXPECT_TRUE(connection.closed());
    }
}

} // namespace
