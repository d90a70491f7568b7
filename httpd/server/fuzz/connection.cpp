// Fuzz target: the bytes a client sends to an HTTP connection: request lines, header lines,
// bodies of known length and chunked ones, form bodies, pipelined requests. The handler echoes
// parts of each request in its answer, so that long heads make long answers; it answers at once,
// except GET requests for /later (with a receiver for what comes meanwhile) and /late (without),
// which it answers once the client has nothing more to do. Each input is sent at once and again in
// small pieces.
#include "httpd/server/collector.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/fuzz/peer.h"
#include "httpd/server/handler.h"
#include "httpd/server/header.h"
#include "httpd/server/variables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace Kestrow::Httpd;

class Application : public Handler, public Collector
{
public:
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        Features features(header);
        std::string_view path = header.resource().path();
        if (path == "/later" || path == "/late")
        {
            _pending.emplace_back(connection, features);
            return path == "/later" ? this : nullptr;
        }
        connection->result(features, 200);
        connection->headers(features);
        for (const char *value = header.get("x-echo"); value != nullptr; value = header.next(value))
        {
            connection->header("x-echo", 6, value, std::strlen(value));
        }
        if (const char *value = header.get("cookie"))
        {
            try
            {
                connection->cookie("c", 1, value, std::strlen(value), "Path=/", 6);
            }
            catch (const std::invalid_argument &)
            {}
        }
        const char *target = header.resource().target();
        size_t length = header.resource().size();
        if (path == "/chunked")
        {
            static const char chunked[] = "transfer-encoding: chunked\r\n\r\n";
            connection->header(chunked, sizeof chunked - 1);
            connection->chunk(target, length);
            connection->chunk(nullptr, 0);
        }
        else
        {
            std::string size = std::to_string(length);
            connection->header("content-length", 14, size.data(), size.size());
            connection->buffer("\r\n", 2);
            connection->write(target, length);
        }
        connection->finalize(features);
        return nullptr;
    }

    Collector *onHead(Connection *connection, const Header &header) override
    {
        connection->response(Features(header), 200);
        return nullptr;
    }

    Collector *onSubmit(Connection *connection, const Header &header, const Variables &variables) override
    {
        std::string body;
        for (const auto &pair : variables.map()) body += pair.first + "=" + pair.second + "\n";
        connection->response(Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }

    Collector *onSubmit(Connection *connection, const Header &header, const char *data, size_t size) override
    {
        connection->response(Features(header), 200, "application/octet-stream", data, size);
        return nullptr;
    }

    // the late answers, each after one call that found it waiting: meanwhile the server learns
    // what the client did after its request
    bool answer()
    {
        if (_pending.empty()) return false;
        if (!_waited)
        {
            _waited = true;
            return false;
        }
        _waited = false;
        auto pending = std::move(_pending);
        _pending.clear();
        for (auto &[connection, features] : pending) connection->response(features, 200, "text/plain", "late", 4);
        return true;
    }

private:
    // the receiver of the requests answered late
    void onData(Connection *, const char *, size_t) override {}
    Collector *onCompleted(Connection *connection) override
    {
        // the peer went away: the connection is gone after this call
        forget(connection);
        return nullptr;
    }
    void onAborted(Connection *connection) override { forget(connection); }

    void forget(Connection *connection)
    {
        _pending.erase(std::remove_if(_pending.begin(), _pending.end(),
                                      [connection](const auto &pending) { return pending.first == connection; }),
                       _pending.end());
    }

    std::vector<std::pair<Connection *, Features>> _pending;
    bool _waited = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Application *application = new Application();
    static Kestrow::Httpd::Fuzz::Peer *peer = [] {
        auto *peer = new Kestrow::Httpd::Fuzz::Peer(application);
        peer->idle = [] { return application->answer(); };
        return peer;
    }();
    const char *bytes = reinterpret_cast<const char *>(data);
    peer->exchange(bytes, size, 0);
    // pieces small enough to cut most lines, few enough to stay fast
    peer->exchange(bytes, size, std::max<size_t>(3, size / 32));
    return 0;
}
