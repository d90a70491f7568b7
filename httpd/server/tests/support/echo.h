// Test helper: a handler that upgrades every request to a WebSocket (but "/refuse") and an
// endpoint that records what it is told and echoes messages. "bye" makes it close with 4000,
// "ping" makes it ping, "split" makes it answer in two frames. Runs on the server's loop thread;
// the test thread reads the record through events().
#pragma once

#include "httpd/server/connection.h"
#include "httpd/server/endpoint.h"
#include "httpd/server/handler.h"
#include "httpd/server/header.h"
#include "httpd/server/websocket.h"
#include "httpd/server/wsframes.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

class Echo : public Handler, public Endpoint
{
public:
    Endpoint *onConnect(Connection *, const Header &header) override
    {
        return std::strcmp(header.resource().target(), "/refuse") == 0 ? nullptr : this;
    }

    // a plain GET handed to accept: refused, and the connection ends
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        record(connection->accept(header, this) ? "accepted" : "not accepted");
        return nullptr;
    }

    void onConnected(WebSocket *, const Header &header) override
    {
        record("connected " + std::string(header.resource().target()));
    }
    void onPing(WebSocket *) override { record("ping"); }
    void onPong(WebSocket *) override { record("pong"); }
    void onMessage(WebSocket *socket, const char *data, size_t size) override
    {
        std::string message(data, size);
        record("message " + (size <= 64 ? message : std::to_string(size) + " bytes"));
        if (message == "bye")
            socket->close(4000);
        else if (message == "ping")
            socket->ping();
        else if (message == "split")
        {
            socket->frame(WS::Text, "spl", 3, false);
            socket->frame(WS::Continuation, "it", 2, true);
        }
        else
            socket->frame(WS::Text, data, size);
    }
    void onError(WebSocket *, const char *message, const char *, size_t) override
    {
        record(std::string("error ") + message);
    }
    void onClosed(WebSocket *) override { record("closed"); }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }

private:
    void record(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(event);
    }

    std::mutex _mutex;
    std::vector<std::string> _events;
};

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
