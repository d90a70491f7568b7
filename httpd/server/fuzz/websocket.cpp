// Fuzz target: the frames a client sends after its upgrade to a WebSocket. Every input follows a
// valid upgrade request; the endpoint echoes each message, pings back on a pong and starts the
// closing handshake when a message says "close". Each input is sent at once and again in small
// pieces.
#include "httpd/server/connection.h"
#include "httpd/server/endpoint.h"
#include "httpd/server/fuzz/peer.h"
#include "httpd/server/handler.h"
#include "httpd/server/websocket.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

using namespace Kestrow::Httpd;

class Echo : public Endpoint
{
public:
    void onConnected(WebSocket *, const Header &) override { ++upgraded; }
    void onPong(WebSocket *socket) override { socket->ping(); }
    void onMessage(WebSocket *socket, const char *data, size_t size) override
    {
        if (size == 5 && std::memcmp(data, "close", 5) == 0)
        {
            socket->close(1000);
            return;
        }
        socket->frame(1, data, size);
    }
    void onClosed(WebSocket *) override {}

    size_t upgraded = 0;
};

class Application : public Handler
{
public:
    Endpoint *onConnect(Connection *, const Header &) override { return &echo; }

    Echo echo;
};

const std::string upgrade = "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                            "Sec-WebSocket-Version: 13\r\n\r\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Application *application = new Application();
    static Kestrow::Httpd::Fuzz::Peer *peer = new Kestrow::Httpd::Fuzz::Peer(application);
    Echo *echo = &application->echo;
    std::string bytes = upgrade;
    bytes.append(reinterpret_cast<const char *>(data), size);
    size_t before = echo->upgraded;
    peer->exchange(bytes.data(), bytes.size(), 0);
    // without the upgrade no frame is read at all
    if (echo->upgraded == before) abort();
    peer->exchange(bytes.data(), bytes.size(), std::max<size_t>(3, bytes.size() / 32));
    return 0;
}
