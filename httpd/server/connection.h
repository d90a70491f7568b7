// One accepted HTTP/1.x connection: cuts its byte stream into request heads and bodies, hands each
// request to its handler, writes responses, and after each response waits for the next request or
// closes. It watches its own idleness and deletes itself when its socket ends: nobody owns it.
// Used by the thread of the server's loop; a handler may answer after its callback has returned.
#pragma once

#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "httpd/server/premature.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Kestrow
{
namespace OpenSSL
{
class SslContext;
} // namespace OpenSSL

namespace Httpd
{

class Collector;
class Endpoint;
class Features;
class Handler;
class Header;
class Server;

class Connection : public Premature, public Kestrow::Event::TimerHandler
{
public:
    // accepts one connection from the listener (made only by the server); a TLS context makes it
    // a secure connection; throws std::runtime_error when accepting fails or a trusted peer's PROXY
    // header cannot be read
    Connection(Server *server, Kestrow::Event::Loop *loop, Kestrow::Network::TcpSocket *listener,
               const Kestrow::OpenSSL::SslContext *context, Kestrow::Httpd::Handler *handler);

    // stops the timer, closes the socket
    ~Connection() override;

    // ends the connection once its output is sent, forgetting the receiver
    bool close();

    // the end of a response, called by every complete response writer after its last byte: the
    // next request, or the close that the features or the connection's state ask for
    void finalize(const Features &features);

    // takes the addresses of a PROXY header (also its TLS indication, unless already secure)
    void assign(const Kestrow::Network::ProxyHeader &header);

    // the connection came over TLS (or a trusted PROXY header said so)
    bool secure() const { return _secure; }

    // writers of a response; each returns the bytes it produced
    size_t result(uint8_t major, uint8_t minor, int code);
    size_t result(const Features &features, int code);
    size_t buffer(const char *data, size_t size);
    void flush();
    size_t write(const char *data, size_t size);
    size_t header(const char *line, size_t size);
    size_t header(const char *name, size_t namesize, const char *value, size_t valuesize);
    size_t headers(const Features &features);

    // complete responses: with keep-alive the connection waits for the next request
    size_t response(const Features &features, int code);
    size_t response(const Features &features, int code, const char *type, const char *data, size_t size);

    // a complete response that ends the connection
    size_t close(uint8_t major, uint8_t minor, int code, const char *text);
    size_t close(const Features &features, int code, const char *text);

    // one chunk of a chunked body; size 0 ends the body
    size_t chunk(const char *data, size_t size);

    // a "set-cookie" line of the url-encoded name and value and the attributes unchanged; throws
    // std::invalid_argument, writing nothing, when the attributes hold a line break
    size_t cookie(const char *name, size_t namesize, const char *value, size_t valuesize, const char *attributes,
                  size_t attributessize);

    // hands the socket of a pending upgrade request to a new WebSocket with the endpoint; false
    // when the head is no upgrade, the request is not pending or the handshake cannot be computed.
    // Either way this connection is deleted, and the head's bytes go with the socket: neither may be
    // used afterwards
    bool accept(const Header &head, Endpoint *endpoint);

    // runs the work in a worker thread named "httpd" that owns the connection until the work is
    // done: the socket is blocking there, and the loop delivers nothing for the connection
    // meanwhile. The work writes its response with the writers above. False, and nothing runs,
    // unless a request is pending and no worker runs yet, or when no thread can be started
    bool thread(std::function<void()> work);

    // sends the file in a worker thread: 200 with its type and entity tag, 304, or 404 with the
    // reason as its body; the result is that of thread()
    bool filethread(const Features &features, const std::string &path);

private:
    void onData(Kestrow::Network::TcpSocket *socket, Kestrow::Network::Buffer *buffer) override;
    void onSecured(Kestrow::Network::TcpSocket *socket) override;
    void onClosed(Kestrow::Network::TcpSocket *socket) override;
    void onLost(Kestrow::Network::TcpSocket *socket) override;
    void onExpired() override;

    // the steps of onData by state; each returns the bytes it consumed
    size_t onHead(Kestrow::Network::Buffer *buffer);
    size_t onBody(Kestrow::Network::Buffer *buffer);
    size_t onChunkSize(Kestrow::Network::Buffer *buffer);
    size_t onChunkData(Kestrow::Network::Buffer *buffer);
    size_t onUnexpected(Kestrow::Network::Buffer *buffer);

    // answers a request that cannot be read with 400 and closes; returns what to consume
    size_t refuse(Kestrow::Network::Buffer *buffer, const char *message);

    // the body is complete: hands it over and waits for the response; the buffer is the socket's
    // input, which goes with this connection when a callback deletes it
    void completed(Kestrow::Network::Buffer *buffer);

    // tells the server, aborts the collector and deletes the connection
    void end();

    // now, in the loop's time (the system clock's while a worker owns the connection)
    double now() const;

    Kestrow::Httpd::Handler *_handler; // not owned
    Server *_server;                   // not owned; outlives the connection
    Collector *_collector = nullptr;
    Collector *_receiver = nullptr; // not owned
    uint64_t _remaining = 0;
    double _activity;
    Kestrow::Event::TimerWatcher _timer;
    char _output[2048];
    size_t _buffered = 0;
    bool _secure;
    bool _thread = false;

    size_t _searched = 0;     // where the search for the end of the head goes on
    bool _afterchunk = false; // a chunk's data ended, its CR LF is still to come
};

} // namespace Httpd
} // namespace Kestrow
