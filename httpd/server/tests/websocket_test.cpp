#include "httpd/network/buffer.h"
#include "httpd/server/tests/support/echo.h"
#include "httpd/server/tests/support/fixture.h"
#include "httpd/server/tests/support/flood.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

// a client frame, masked unless asked not to be
std::string frame(uint8_t first, const std::string &payload, bool masked = true, const char *key = "\x12\x34\x56\x78")
{
    std::string out(1, static_cast<char>(first));
    uint8_t mask = masked ? 0x80 : 0;
    size_t size = payload.size();
    if (size < 126)
        out += static_cast<char>(mask | size);
    else if (size < 65536)
    {
        out += static_cast<char>(mask | 126);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xff);
    }
    else
    {
        out += static_cast<char>(mask | 127);
        for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<uint64_t>(size) >> (8 * i)) & 0xff);
    }
    if (!masked) return out + payload;
    out.append(key, 4);
    for (size_t i = 0; i < size; ++i) out += static_cast<char>(payload[i] ^ key[i % 4]);
    return out;
}

// a server frame as it must arrive: unmasked
std::string plain(uint8_t first, const std::string &payload)
{
    return frame(first, payload, false);
}

std::string upgrade(const std::string &target = "/chat", const std::string &extra = "")
{
    return "GET " + target +
           " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

// everything that arrives until the server closes
std::string drain(Client &client, double seconds = 10.)
{
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!client.eof() && std::chrono::steady_clock::now() < end) out += client.receive(0.05);
    return out;
}

// the answer to an upgrade: its head, and the bytes that came after it
struct Handshake
{
    std::string head, rest;
    bool has(const std::string &line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
};

Handshake handshake(Client &client)
{
    std::string got;
    size_t end;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((end = got.find("\r\n\r\n")) == std::string::npos && !client.eof() &&
           std::chrono::steady_clock::now() < until)
    {
        got += client.receive(0.01);
    }
    if (end == std::string::npos) return {got, ""};
    return {got.substr(0, end + 2), got.substr(end + 4)};
}

const std::string switching = "HTTP/1.1 101 Changing protocols\r\n";

struct EchoFixture
{
    Echo echo;
    Fixture fixture{0, &echo};
};

TEST(WebSocketFrames, AcceptValueAndFrameHeads)
{
    // the example of RFC 6455, section 1.3
    EXPECT_EQ(WS::Confirmation::accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    struct Head
    {
        uint8_t opcode;
        uint64_t size;
        bool final;
        std::string bytes;
    };
    const Head heads[] = {
        {WS::Text, 5, true, std::string("\x81\x05", 2)},
        {WS::Data, 200, false, std::string("\x02\x7e\x00\xc8", 4)},
        {WS::Text, 65535, true, std::string("\x81\x7e\xff\xff", 4)},
        {WS::Data, 65536, true, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {WS::Close, 0, true, std::string("\x88\x00", 2)},
    };
    for (const auto &h : heads)
    {
        SCOPED_TRACE(h.size);
        WS::Command command(h.opcode, h.size, h.final);
        EXPECT_EQ(std::string(command.data(), command.size()), h.bytes);
    }

    struct Case
    {
        std::string bytes;
        bool head;
        uint16_t refused;
        uint64_t length;
    };
    const Case cases[] = {
        {"\x81", false, 0, 0},
        {frame(0x81, "Hello"), true, 0, 5},
        {frame(0x81, "Hello").substr(0, 5), true, 0, 5},
        {frame(0x82, std::string(300, 'x')).substr(0, 3), false, 0, 0},
        {frame(0x82, std::string(300, 'x')), true, 0, 300},
        // refused from the head: no mask, a fragmented or long control frame, a huge length
        {plain(0x81, "Hello"), true, WS::protocolError, 0},
        {frame(0x09, "abc"), true, WS::protocolError, 0},
        {frame(0x89, std::string(126, 'p')), true, WS::protocolError, 0},
        {std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10), true, WS::tooBig, 0x8000000000000000ull},
        {std::string("\x82\xff\x00\x00\x00\x00\x01\x00\x00\x01", 10), true, WS::tooBig, 16777217},
        {std::string("\x82\xff\x00\x00\x00\x00\x01\x00\x00\x00", 10), true, 0, 16777216},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.bytes.size());
        Kestrow::Network::Buffer buffer;
        buffer.append(c.bytes.data(), c.bytes.size());
        WS::Fragment fragment(buffer);
        EXPECT_EQ(fragment.head(), c.head);
        EXPECT_EQ(fragment.refused(), c.refused);
        if (c.head && c.refused != WS::protocolError)
        {
            EXPECT_EQ(fragment.length(), c.length);
        }
    }
}

TEST(WebSocket, ConversationWholeByteByByteAndSplitAtEveryOffset)
{
    // a text message in two fragments, a ping, a binary message, a close with 1000
    std::string frames = frame(0x01, "Hel") + frame(0x80, "lo") + frame(0x89, "abc") +
                         frame(0x82, std::string("\x00\x01\x02", 3)) + frame(0x88, std::string("\x03\xe8", 2));
    std::string expected = plain(0x81, "Hello") + plain(0x8a, "abc") + plain(0x81, std::string("\x00\x01\x02", 3)) +
                           plain(0x88, std::string("\x03\xe8", 2));
    const std::vector<std::string> events = {"connected /chat", "message Hello", "ping",
                                             std::string("message \x00\x01\x02", 11), "closed"};

    std::vector<std::vector<std::string>> pieces;
    pieces.push_back({frames});
    std::vector<std::string> bytes;
    for (char c : frames) bytes.push_back(std::string(1, c));
    pieces.push_back(bytes);
    for (size_t at = 1; at < frames.size(); ++at) pieces.push_back({frames.substr(0, at), frames.substr(at)});

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        SCOPED_TRACE(i);
        EchoFixture f;
        Client client(f.fixture.port);
        int on = 1;
        setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client.send(upgrade());
        Handshake answer = handshake(client);
        ASSERT_EQ(answer.head.rfind(switching, 0), 0u) << answer.head;
        EXPECT_TRUE(answer.has("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        EXPECT_TRUE(answer.has("Upgrade: websocket"));
        EXPECT_TRUE(answer.has("Connection: upgrade"));
        EXPECT_EQ(answer.head.find("Sec-WebSocket-Protocol"), std::string::npos);
        for (const auto &piece : pieces[i])
        {
            client.send(piece);
            if (pieces[i].size() > 2) usleep(100);
        }
        EXPECT_EQ(answer.rest + drain(client), expected);
        EXPECT_TRUE(eventually([&] { return f.echo.events() == events; })) << f.echo.events().size();
    }
}

TEST(WebSocket, FramesInTheSameReadAsTheHeadAndTheProtocolLine)
{
    EchoFixture f;
    Client client(f.fixture.port);
    client.send(upgrade("/chat", "Sec-WebSocket-Protocol: chat\r\n") + frame(0x81, "early") + frame(0x88, ""));
    std::string got = drain(client);
    size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(got.substr(0, end).find("\r\nSec-WebSocket-Protocol: chat"), std::string::npos);
    EXPECT_EQ(got.substr(end + 4), plain(0x81, "early") + plain(0x88, ""));
    EXPECT_TRUE(eventually([&] {
        return f.echo.events() == std::vector<std::string>{"connected /chat", "message early", "closed"};
    }));
}

TEST(WebSocket, RefusedFramesCloseWithTheirCode)
{
    struct Case
    {
        const char *name;
        std::string frames;
        uint16_t code;
    };
    std::string nine(9 * 1024 * 1024, 'n');
    const Case cases[] = {
        {"unmasked", plain(0x81, "Hello"), 1002},
        {"unmasked after a good frame", frame(0x81, "ok") + plain(0x81, "Hello"), 1002},
        {"ping without fin", frame(0x09, "abc"), 1002},
        {"close with 126 bytes", frame(0x88, std::string(126, 'c')), 1002},
        {"length with its top bit", std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10), 1009},
        {"length above 16 MiB", std::string("\x82\xff\x00\x00\x00\x00\x01\x00\x00\x01", 10), 1009},
        // the head of the second fragment already passes the cap
        {"message above 16 MiB", frame(0x02, nine) + std::string("\x80\xff\x00\x00\x00\x00\x00\x80\x00\x00", 10), 1009},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EchoFixture f;
        Client client(f.fixture.port);
        client.send(upgrade());
        Handshake answer = handshake(client);
        ASSERT_EQ(answer.head.rfind(switching, 0), 0u);
        client.send(c.frames);
        std::string got = answer.rest + drain(client);
        std::string close = plain(0x88, std::string{static_cast<char>(c.code >> 8), static_cast<char>(c.code & 0xff)});
        ASSERT_GE(got.size(), close.size());
        EXPECT_EQ(got.substr(got.size() - close.size()), close);
        EXPECT_TRUE(client.eof());
        EXPECT_TRUE(eventually([&] {
            auto events = f.echo.events();
            return events.size() >= 3 && events[events.size() - 2] == "error Websocket received invalid data" &&
                   events.back() == "closed";
        }));
    }
}

TEST(WebSocket, EndsAndRefusals)
{
    EchoFixture f;
    {
        // the peer vanishes
        Client client(f.fixture.port);
        client.send(upgrade());
        ASSERT_EQ(handshake(client).head.rfind(switching, 0), 0u);
        client.reset();
        EXPECT_TRUE(eventually([&] {
            return f.echo.events() ==
                   std::vector<std::string>{"connected /chat", "error Websocket is prematurely closed", "closed"};
        }));
    }
    {
        // this side closes: the socket stays until the peer's close frame
        Client client(f.fixture.port);
        client.send(upgrade("/second") + frame(0x81, "bye"));
        Handshake answer = handshake(client);
        ASSERT_EQ(answer.head.rfind(switching, 0), 0u);
        std::string got = answer.rest;
        while (got.size() < 4 && !client.eof()) got += client.receive(0.05);
        EXPECT_EQ(got, plain(0x88, "\x0f\xa0"));
        EXPECT_FALSE(client.eof());
        client.send(frame(0x88, "\x0f\xa0"));
        drain(client);
        EXPECT_TRUE(client.eof());
    }
    {
        // no endpoint: 404, and the connection's place is given back
        Client client(f.fixture.port);
        client.send(upgrade("/refuse"));
        Reader reader(client);
        EXPECT_EQ(reader.read().status, "HTTP/1.1 404 Not Found");
    }
    {
        // a head that is no upgrade request: no WebSocket, and the connection ends
        Client client(f.fixture.port);
        client.send("GET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(drain(client), "");
        EXPECT_TRUE(client.eof());
        // recorded once accept returned, after the socket went
        EXPECT_TRUE(eventually([&] { return f.echo.events().back() == "not accepted"; }));
    }
    // the fixture checks that every connection and WebSocket has ended
}

// an application whose upgrade handler throws, before or after it handed the socket on
class Thrower : public Echo
{
public:
    void onUpgrade(Connection *connection, const Header &header) override
    {
        std::string target = header.resource().target();
        if (target == "/after") connection->accept(header, this);
        throw std::runtime_error("thrown by the application");
    }
    void onError(const Premature *, const char *) override { ++errors; }
    using Echo::onError;

    std::atomic<int> errors{0};
};

TEST(WebSocket, UpgradeHandlersThatThrow)
{
    Thrower thrower;
    Fixture fixture{0, &thrower};
    {
        // the connection is gone with accept: the throw must not touch it, the WebSocket goes on
        Client client(fixture.port);
        client.send(upgrade("/after"));
        Handshake answer = handshake(client);
        ASSERT_EQ(answer.head.rfind(switching, 0), 0u) << answer.head;
        client.send(frame(0x81, "still here") + frame(0x88, ""));
        EXPECT_EQ(answer.rest + drain(client), plain(0x81, "still here") + plain(0x88, ""));
        EXPECT_EQ(thrower.errors.load(), 0);
    }
    {
        // before accept the connection answers the error itself
        Client client(fixture.port);
        client.send(upgrade("/before"));
        Reader reader(client);
        EXPECT_EQ(reader.read().status, "HTTP/1.0 400 Bad Request");
        EXPECT_TRUE(eventually([&] { return thrower.errors.load() == 1; }));
    }
}

// echoes messages and only counts what it is told, so that a flood leaves no record behind
class Counter : public Handler, public Endpoint
{
public:
    Endpoint *onConnect(Connection *, const Header &) override { return this; }
    void onPing(WebSocket *) override { ++pings; }
    void onMessage(WebSocket *socket, const char *data, size_t size) override
    {
        ++messages;
        socket->frame(WS::Text, data, size);
    }
    void onError(WebSocket *, const char *message, const char *, size_t) override
    {
        if (std::string(message) == "Websocket is prematurely closed") ++lost;
    }
    void onClosed(WebSocket *) override { ++closed; }

    std::atomic<int> pings{0}, messages{0}, lost{0}, closed{0};
};

TEST(WebSocket, PeersThatNeverReadAreBoundedAndDropped)
{
    const size_t mib = 1024 * 1024;
    struct Case
    {
        const char *name;
        std::string first;  // after the upgrade request
        std::string frames; // sent over and over
    };
    const Case cases[] = {
        {"ping flood", "", frame(0x89, std::string(125, 'p'))},
        {"echo never read", "", frame(0x81, std::string(1000, 'e'))},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Counter counter;
        Fixture fixture{0, &counter};
        {
            // what the first WebSocket makes once is not counted
            Client warm(fixture.port);
            warm.send(upgrade() + frame(0x81, "warm") + frame(0x88, ""));
            drain(warm);
        }
        std::string block;
        while (block.size() < 64 * 1024) block += c.frames;
        size_t baseline = heapInUse();
        Client client(fixture.port);
        ASSERT_TRUE(client.send(upgrade() + c.first));
        // the peer has taken nothing for five seconds well within the flood
        Flood result = flood(client, block, 20., baseline, 64 * mib);
        EXPECT_LT(result.growth, 8 * mib);
        EXPECT_TRUE(result.dropped) << result.seconds;
        EXPECT_LT(result.seconds, 15.);
        EXPECT_TRUE(eventually([&] { return fixture.server.count() == 0; }));
        EXPECT_EQ(counter.closed.load(), 2);
        EXPECT_EQ(counter.lost.load(), 1);
    }
}

TEST(WebSocket, ClosedWebSocketsDropWhatTheyRead)
{
    const size_t mib = 1024 * 1024;
    Counter counter;
    Fixture fixture{0, &counter};
    {
        Client warm(fixture.port);
        warm.send(upgrade() + frame(0x81, "warm") + frame(0x88, ""));
        drain(warm);
    }
    // pongs for far more than the bound, then a frame that closes the WebSocket while the last of
    // them still wait: what the peer sends after it is read, and must not be kept
    std::string first = upgrade();
    while (first.size() < 8 * mib) first += frame(0x89, std::string(125, 'p'));
    first += plain(0x81, "unmasked");
    std::string junk(64 * 1024, 'x'), block(256 * 1024, '\0');
    size_t baseline = heapInUse();
    Client client(fixture.port);
    // a slow reader: the server's output drains, and it reads again, while the peer floods
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
        {
            pollfd p{client.fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t got = recv(client.fd(), &block[0], block.size(), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ASSERT_TRUE(client.send(first));
    Flood result = flood(client, junk, 20., baseline, 64 * mib);
    done = true;
    reader.join();
    EXPECT_LT(result.growth, 8 * mib);
    EXPECT_TRUE(result.dropped) << result.seconds;
    EXPECT_TRUE(eventually([&] { return fixture.server.count() == 0; }));
    EXPECT_EQ(counter.closed.load(), 2);
    EXPECT_EQ(counter.lost.load(), 0);
}

// the independent peer: Debian's python3-websockets
TEST(WebSocketClient, PythonWebsockets)
{
    EchoFixture f;
    std::string command =
        "/usr/bin/python3 " + std::string(TEST_DATA_DIR) + "/websocket_client.py " + std::to_string(f.fixture.port);
    EXPECT_EQ(std::system(command.c_str()), 0);
    auto events = f.echo.events();
    auto has = [&](const std::string &event) { return std::find(events.begin(), events.end(), event) != events.end(); };
    EXPECT_TRUE(has("message text"));
    EXPECT_TRUE(has("message fragmented"));
    EXPECT_TRUE(has("message 70000 bytes"));
    EXPECT_TRUE(has("ping"));
    EXPECT_TRUE(has("pong"));
    EXPECT_TRUE(eventually([&] {
        events = f.echo.events();
        return std::count(events.begin(), events.end(), "closed") == 2;
    }));
}

} // namespace
