// The connected state's input buffer against a peer on loopback that speaks the handshake by
// hand and then negotiates any frame maximum: frames up to a sane size are read whole, larger
// ones fail the connection, and nothing is read past the buffer (AddressSanitizer).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include "amqp/tcp/tcpconnected.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

// A peer that answers the client's handshake with a frame maximum of its choice, then sends
// one heartbeat frame whose declared payload is size bytes (only its header when the client
// must refuse it), and waits for the client to end.
class Peer
{
public:
    Peer(uint32_t frameMax, uint64_t size, bool whole)
    {
        _listener = listenOnLoopback(port);
        _thread = std::thread([=] { run(frameMax, size, whole); });
    }
    ~Peer()
    {
        _thread.join();
        close(_listener);
    }

    int port;

private:
    void run(uint32_t frameMax, uint64_t size, bool whole)
    {
        pollfd entry{_listener, POLLIN, 0};
        if (poll(&entry, 1, 10000) != 1) return;
        int fd = accept(_listener, nullptr, nullptr);
        char header[8];
        if (read(fd, header, sizeof header) != 8) return;
        openByHand(fd, frameMax);
        std::string head = u8(8) + u16(0) + u32(uint32_t(size));
        writeAll(fd, head);
        if (whole)
        {
            // in pieces: the payload may be as large as the largest message
            const std::string piece(1 << 20, 'x');
            for (uint64_t left = size; left > 0;)
            {
                size_t n = size_t(std::min<uint64_t>(left, piece.size()));
                writeAll(fd, piece.substr(0, n));
                left -= n;
            }
            writeAll(fd, u8(0xCE));
        }
        // until the client has closed its side
        char chunk[4096];
        entry = pollfd{fd, POLLIN, 0};
        while (poll(&entry, 1, 10000) == 1 && read(fd, chunk, sizeof chunk) > 0)
        {}
        close(fd);
    }

    int _listener;
    std::thread _thread;
};

TEST(TcpConnected, FramesOfAnySizeUpToTheLimit)
{
    const uint64_t limit = AMQP::TcpConnected::FrameLimit;
    struct Case
    {
        uint32_t frameMax;
        uint64_t payload;
        bool read; // read whole and handled; else refused at its header
        bool sent; // the peer sends the whole frame, also when it is refused
    } cases[] = {
        {0, 1 << 20, true, true},          // no maximum: the buffer grows to the frame
        {0, limit - 8, true, true},        // a body of the largest message that is assembled
        {0, 80 << 20, true, true},         // one frame for a body, as a broker without a maximum sends it
        {0, limit, false, false},          // past the limit of the transport
        {0x7fffffff, 3 << 20, true, true}, // a huge maximum is not allocated ahead
        {0x7fffffff, 0x7fffffff - 8, false, false},
        {4096, 4096 - 8, true, true},
        {4096, 4096 - 7, false, false}, // the parser's own check
        {131072, 131072 - 8, true, true},
        {1024, 1024 - 8, true, true}, // below the smallest maximum allowed
        {1024, 1024 - 7, false, false},
        // the rest of a refused frame is dropped: the refusal is reported once
        {1024, 8000, false, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.frameMax) + " " + std::to_string(c.payload));
        Peer peer(c.frameMax, c.payload, c.sent);
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, address(peer.port));
        // the frame was read whole: done
        recorder.hook = [](AMQP::TcpConnection *c, const std::string &event) {
            if (event == "heartbeat") c->close(true);
        };
        EXPECT_TRUE(loop.runOut(60)) << recorder.joined();
        EXPECT_TRUE(recorder.has("ready")) << recorder.joined();
        if (c.read)
        {
            EXPECT_TRUE(recorder.has("heartbeat")) << recorder.joined();
            EXPECT_FALSE(recorder.has("error:frame size exceeded")) << recorder.joined();
        }
        else
        {
            EXPECT_FALSE(recorder.has("heartbeat")) << recorder.joined();
            EXPECT_EQ(1u, recorder.count("error:frame size exceeded")) << recorder.joined();
        }
        EXPECT_EQ("detached", recorder.events.back());
    }
}

} // namespace
