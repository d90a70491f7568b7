// Fuzz target: the bytes a client sends to an HTTP connection: request lines, header lines,
// bodies of known length and chunked ones, form bodies, pipelined requests. The handler answers
// at once and echoes parts of each request in its answer, so that long heads make long answers.
// Each input is sent at once and again in small pieces.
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

namespace
{

using namespace Kestrow::Httpd;

class Application : public Handler
{
public:
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        Features features(header);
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
        if (header.resource().path() == "/chunked")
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
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Application *application = new Application();
    static Kestrow::Httpd::Fuzz::Peer *peer = new Kestrow::Httpd::Fuzz::Peer(application);
    const char *bytes = reinterpret_cast<const char *>(data);
    peer->exchange(bytes, size, 0);
    // pieces small enough to cut most lines, few enough to stay fast
    peer->exchange(bytes, size, std::max<size_t>(3, size / 32));
    return 0;
}
