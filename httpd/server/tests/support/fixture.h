// Test helper: a server with the recording application on a loop thread, and clients for it.
#pragma once

#include "httpd/network/tests/loopback.h"
#include "httpd/server/tests/support/application.h"
#include "httpd/server/tests/support/loopthread.h"
#include "httpd/server/tests/support/response.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <memory>
#include <random>
#include <string>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

using Kestrow::Network::Testing::Client;

class Fixture
{
public:
    explicit Fixture(int maxconnections = 0, Handler *handler = nullptr,
                     const Kestrow::OpenSSL::SslContext *context = nullptr)
        : application(thread.loop()), server(thread.loop(), context, handler ? handler : &application, maxconnections)
    {
        EXPECT_TRUE(server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0));
        port = server.port(false);
        thread.start();
    }

    // every connection must have ended before the loop stops: a leak would show here. The count is
    // read on the loop thread, so that a connection being accepted right now is counted
    ~Fixture()
    {
        uint64_t left = 0;
        EXPECT_TRUE(eventually(
            [this, &left] {
                thread.run([this, &left] { left = server.count(); });
                return left == 0;
            },
            15.))
            << left << " left";
        thread.stop();
    }

    LoopThread thread; // first: the server and application are made before it runs
    Application application;
    Server server;
    unsigned short port = 0;
};

enum class Feed
{
    Whole,
    Bytes,
    Random
};

// sends a request whole, byte by byte or in random pieces; with early set it stops once the server
// answered, so that an answer followed by a close is read before the close can reset it
inline void feed(Client &client, const std::string &bytes, Feed mode, unsigned seed = 1, bool early = false)
{
    int on = 1;
    setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (mode == Feed::Whole)
    {
        client.send(bytes);
        return;
    }
    std::mt19937 random(seed);
    bool slow = bytes.size() < 4096;
    for (size_t at = 0; at < bytes.size();)
    {
        size_t piece = mode == Feed::Bytes ? 1 : 1 + random() % 64;
        if (piece > bytes.size() - at) piece = bytes.size() - at;
        if (early && client.readable(0)) return;
        if (!client.send(bytes.substr(at, piece))) return;
        at += piece;
        if (slow) usleep(mode == Feed::Bytes ? 200 : 1000);
    }
}

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
