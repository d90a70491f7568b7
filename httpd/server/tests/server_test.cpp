/*
 * Drives the HTTP server over loopback sockets and checks both the bytes a client gets back and
 * the callbacks a handler sees. Raw request strings go out through a client, the server's loop
 * thread calls the handler, and the test thread reads the answer or waits for end of file. Server
 * state is changed through the fixture thread's run, while results come back in atomic counters
 * that are polled where a callback may lag behind the socket. The cases cover listening and ports,
 * redirects to a secure port, PROXY headers, default answers, and handlers that end a connection
 * inside a callback.
 */
#include "httpd/network/proxyheader.h"
#include "httpd/server/collector.h"
#include "httpd/server/tests/support/fixture.h"
#include "tls/sslcontext.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

// a server context without a certificate: secure listeners open, and no handshake can succeed
const Kestrow::OpenSSL::SslContext *fakeContext()
{
    // never destroyed: at exit the bindings it would be freed through may be gone
    static const auto *context = new Kestrow::OpenSSL::SslContext(false);
    return context;
}

// Goes through the stream operator, so a handler can join an address with other strings.
std::string text(const DNS::Ip &ip)
{
    std::ostringstream out;
    out << ip;
    return out.str();
}

TEST(HttpServer, Listeners)
{
    // Declared first and so destroyed last: the application and both servers use its loop.
    LoopThread thread;
    Application application(thread.loop());
    Server server(thread.loop(), nullptr, &application, 0);
    EXPECT_EQ(server.port(false), 0);
    // This server was given a null TLS context, so a secure listener is refused and the secure
    // port stays 0.
    EXPECT_FALSE(server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0, true));
    EXPECT_EQ(server.port(true), 0);
    ASSERT_TRUE(server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0));
    uint16_t port = server.port(false);
    EXPECT_NE(port, 0);
    // The port is already held by the listener opened above, so a second one on it must fail.
    EXPECT_FALSE(server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), port));

    Server secure(thread.loop(), fakeContext(), &application, 0);
    ASSERT_TRUE(secure.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0, true));
    ASSERT_TRUE(secure.listen(Kestrow::Dns::IpAddress("::1"), 0, true));
    // neither is on 443: the last one counts
    EXPECT_NE(secure.port(true), 0);
    EXPECT_EQ(secure.port(false), 0);
    server.close();
    EXPECT_EQ(server.port(false), 0);
}

// plain requests are redirected while secure listeners exist
TEST(HttpServer, RedirectsPlainRequests)
{
    Fixture fixture(0, nullptr, fakeContext());
    ASSERT_TRUE(fixture.thread.loop() != nullptr);
    uint16_t secure = 0;
    // The server lives on the loop thread, so the listener is opened and its port read there;
    // secure is captured by reference and checked right afterwards.
    fixture.thread.run([&] {
        fixture.server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0, true);
        secure = fixture.server.port(true);
    });
    ASSERT_NE(secure, 0);
    std::string suffix = ":" + std::to_string(secure);

    struct Case
    {
        std::string request, status, location;
    };
    const Case cases[] = {
        {"GET /a?b=1 HTTP/1.1\r\nHost: example:8080\r\n\r\n", "HTTP/1.1 301 Moved Permanently",
         "https://example" + suffix + "/a?b=1"},
        {"GET / HTTP/1.1\r\nHost: [2001:db8::1]:8080\r\n\r\n", "HTTP/1.1 301 Moved Permanently",
         "https://[2001:db8::1]" + suffix + "/"},
        {"GET / HTTP/1.1\r\nHost: evil.example@good\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\nHost: a\\b\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501 Not Implemented", ""},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", "HTTP/1.1 404 Not Found", ""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.request);
        Client client(fixture.port);
        client.send(c.request);
        Reader reader(client);
        Response response = reader.read();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.get("location"), c.location);
        // The connection has to end after every answer: either the reader already saw that, or the
        // next receive brings nothing more.
        EXPECT_TRUE(response.closed || client.receive(2.).empty());
        EXPECT_TRUE(client.eof());
    }

    // a secure listener never answers in the clear
    Client plain(secure);
    // These bytes are no TLS handshake, so the connection ends without a single byte in reply.
    plain.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(plain.receive(2.), "");
    EXPECT_TRUE(plain.eof());
    fixture.thread.run([&] { fixture.server.close(); });
}

// answers with the two ends it sees and records PROXY headers
class Addresses : public Handler
{
public:
    // Incremented on the loop thread and read by the test thread, hence atomic.
    std::atomic<int> proxied{0}, errors{0};

    void onProxied(Premature *, const Kestrow::Network::ProxyHeader &) override { ++proxied; }
    void onError(const Premature *, const char *) override { ++errors; }
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        std::string body = text(connection->peer().address()) + ":" + std::to_string(connection->peer().port()) + " " +
                           text(connection->local().address()) + ":" + std::to_string(connection->local().port()) +
                           (connection->secure() ? " secure" : "");
        connection->response(Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }
};

TEST(HttpServer, TrustedPeersStartWithAProxyHeader)
{
    Addresses addresses;
    Fixture fixture(0, &addresses);
    fixture.thread.run([&] {
        fixture.server.trust(Kestrow::Dns::IpRange(Kestrow::Dns::IpAddress("127.0.0.0"), Kestrow::Dns::IpMask(4, 8)));
    });
    // The handler must report these ends instead of the socket's own. Destination port 443 alone
    // doesn't make the connection secure: the expected body has no such suffix.
    Kestrow::Network::ProxyHeader header(DNS::Ip("192.0.2.1"), 40000, DNS::Ip("192.0.2.2"), 443);
    Client client(fixture.port);
    // Built from pointer and size, so zero bytes in the header would survive; the request follows
    // in the same write.
    client.send(std::string(reinterpret_cast<const char *>(header.data()), header.size()) + "GET / HTTP/1.1\r\n\r\n");
    Reader reader(client);
    EXPECT_EQ(reader.read().body, "192.0.2.1:40000 192.0.2.2:443");
    EXPECT_EQ(addresses.proxied.load(), 1);

    // a trusted peer without a header is refused before any request is read
    Client direct(fixture.port);
    direct.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(direct.receive(3.), "");
    EXPECT_TRUE(direct.eof());
    // The client can see the end of the connection before the callback has counted, so the counter
    // is polled.
    EXPECT_TRUE(eventually([&] { return addresses.errors.load() == 1; }));
}

// an application that serves GET only gets the library's answers for everything else
TEST(HttpServer, DefaultAnswers)
{
    // Overrides onFetch alone, so every other kind of request falls to the defaults of Handler.
    struct FetchOnly : Handler
    {
        Collector *onFetch(Connection *connection, const Header &header) override
        {
            connection->response(Features(header), 204);
            return nullptr;
        }
    } fetchOnly;
    Fixture fixture(0, &fetchOnly);
    struct Case
    {
        std::string request, status;
    };
    // 10485761 is 10 * 1024 * 1024 + 1, one byte over 10 MiB. That request sends no body, so its
    // 404 has to come from the header alone, whereas the small posts get 501.
    const Case cases[] = {
        {"POST /f HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 501 Not Implemented"},
        {"POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b",
         "HTTP/1.1 501 Not Implemented"},
        {"POST /f HTTP/1.1\r\nContent-Length: 10485761\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented"},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Key: k\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.request);
        Client client(fixture.port);
        client.send(c.request);
        Reader reader(client);
        Response response = reader.read();
        EXPECT_EQ(response.status, c.status);
        // Only the 204 leaves the connection open; each refusal also closes it.
        EXPECT_EQ(response.closed, c.status.find("204") == std::string::npos);
    }
}

// closes or answers from inside every callback the library makes
class Closer : public Handler
{
public:
    void onConnected(Premature *connection) override
    {
        if (closeOnConnect) connection->close();
    }
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        std::string target(header.resource().target(), header.resource().size());
        // No return follows, so control runs on to the nullptr at the end, on a connection that is
        // already closing.
        if (target == "/close") connection->close();
        if (target == "/twice")
        {
            // the second answer meets a closing connection
            connection->close(Features(header), 200, "one");
            connection->response(Features(header), 200, "text/plain", "two", 3);
        }
        if (target == "/receiver") return new Receiver(this, nullptr);
        // The features are copied to the heap because the answer is given later, from onCompleted;
        // the receiver owns the copy.
        if (target == "/answering") return new Receiver(this, new Features(header));
        return nullptr;
    }
    Collector *onHeader(Connection *, const Header &) override { return new Body(); }

    bool closeOnConnect = false;
    std::atomic<int> received{0}, completed{0};

private:
    // input that arrives while the answer is pending, and the peer's loss
    class Receiver : public Collector
    {
    public:
        // with features it answers when it learns of the loss, which it should not but may do
        Receiver(Closer *owner, Features *features) : _owner(owner), _features(features) {}
        ~Receiver() override { delete _features; }
        void onData(Connection *, const char *, size_t size) override { _owner->received += static_cast<int>(size); }
        Collector *onCompleted(Connection *connection) override
        {
            // The owner and the features are used before delete this, which frees the features
            // too.
            ++_owner->completed;
            if (_features) connection->response(*_features, 200);
            delete this;
            return nullptr;
        }
        void onAborted(Connection *) override { delete this; }

    private:
        Closer *_owner;
        Features *_features;
    };

    // closes the connection with the first body piece
    class Body : public Collector
    {
    public:
        // Doesn't free the object, although the connection is closing: that is left to onCompleted
        // or onAborted below.
        void onData(Connection *connection, const char *, size_t) override { connection->close(1, 0, 413, "no"); }
        Collector *onCompleted(Connection *) override
        {
            delete this;
            return nullptr;
        }
        void onAborted(Connection *) override { delete this; }
    };
};

TEST(HttpConnection, HandlersMayEndTheConnectionInEveryCallback)
{
    Closer closer;
    Fixture fixture(0, &closer);
    // The chunked request stops after its first chunk, "ab", without the final one, so the close
    // has to come from that piece and not from a completed body.
    for (const char *request : {"GET /close HTTP/1.1\r\n\r\n", "GET /twice HTTP/1.1\r\n\r\n",
                                "POST /body HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789",
                                "POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"})
    {
        SCOPED_TRACE(request);
        Client client(fixture.port);
        client.send(request);
        // The answers differ between the cases, so the bytes are ignored and only the end of the
        // connection is checked.
        client.receive(2.);
        EXPECT_TRUE(client.eof());
    }

    // a receiver hears of input and of the peer's loss, and the connection goes with it
    {
        Client client(fixture.port);
        client.send("GET /receiver HTTP/1.1\r\n\r\nmore");
        // "more" is 4 bytes sent behind the request. The counter is not reset between clients, so
        // the second one brings it to 8.
        EXPECT_TRUE(eventually([&] { return closer.received.load() == 4; }));
    }
    // Leaving the block above destroyed the client, and the loss of the peer reaches the receiver
    // as onCompleted.
    EXPECT_TRUE(eventually([&] { return closer.completed.load() == 1; }));
    {
        Client client(fixture.port);
        client.send("GET /answering HTTP/1.1\r\n\r\nmore");
        EXPECT_TRUE(eventually([&] { return closer.received.load() == 8; }));
    }
    EXPECT_TRUE(eventually([&] { return closer.completed.load() == 2; }));

    // The flag is a plain bool read on the loop thread, so it is set there as well; from here on
    // every new connection is closed in onConnected, before its request can be answered.
    fixture.thread.run([&] { closer.closeOnConnect = true; });
    Client early(fixture.port);
    early.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(early.receive(2.), "");
    EXPECT_TRUE(early.eof());
}

} // namespace
