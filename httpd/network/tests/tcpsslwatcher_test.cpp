// The TLS watcher over real loopback sockets against independent peers: openssl s_client, and
// python3's ssl module where the test must control records (half a record) or read a large
// answer slowly. The test CA is the only trusted certificate.
#include "httpd/network/buffer.h"
#include "httpd/network/tcpsocket.h"
#include "httpd/network/tcpsslwatcher.h"
#include "httpd/network/tests/loopback.h"
#include "tests/tls/peer.h"
#include "tls/openssl.h"
#include "tls/sslcontext.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Kestrow::Network;
using holdvane_tls_test::certificate;
using holdvane_tls_test::key;
using holdvane_tls_test::Peer;
using Kestrow::Network::Testing::runFor;
using Kestrow::Network::Testing::runUntil;

// in_addr holds its address in network byte order, while INADDR_LOOPBACK is a host order number,
// hence htonl.
const DNS::Ip loopback(in_addr{htonl(INADDR_LOOPBACK)});

// size bytes of numbered lines (digits only), so that no line appears twice
std::string numbered(size_t size)
{
    std::string text;
    text.reserve(size + 16);
    char line[17];
    for (size_t n = 0; text.size() < size; ++n)
    {
        snprintf(line, sizeof line, "%015zu\n", n);
        text += line;
    }
    text.resize(size);
    return text;
}

// the SHA-256 digest of the bytes, in hex
std::string sha256(const std::string &bytes)
{
    unsigned char digest[32];
    Kestrow::OpenSSL::SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest)
    {
        char two[3];
        snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// the bytes that wait in the socket's receive queue
int waiting(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// waits, without running any loop, until more than before bytes wait at the socket
bool arrives(int fd, int before, double seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (waiting(fd) <= before)
    {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Records the callbacks of its sockets, keeps their input, and may delete the socket in one of
// them. A listening socket's connection is accepted and, with a context, starts TLS at once.
class Recorder : public TcpHandler
{
public:
    std::vector<std::string> log;
    std::string input;
    std::string deleteIn;
    std::unique_ptr<TcpSocket> listener;
    std::unique_ptr<TcpSocket> socket;
    Kestrow::Event::Loop *loop = nullptr;
    const Kestrow::OpenSSL::SslContext *context = nullptr; // for the accepted socket
    double limit = 60.0;
    std::string greeting; // written while the handshake runs
    std::string reply;    // written inside the first onData
    int sendBuffer = 0;   // SO_SNDBUF of the accepted socket, when not 0

    bool has(const std::string &event) const
    {
        for (const auto &e : log)
            if (e == event) return true;
        return false;
    }
    // The events in order with one space between them, so a test can compare the whole history:
    // "connected secured data lost" also proves that nothing was reported twice.
    std::string joined() const
    {
        std::string all;
        for (const auto &e : log) all += (all.empty() ? "" : " ") + e;
        return all;
    }

private:
    void record(const char *event, TcpSocket *s)
    {
        log.push_back(event);
        if (deleteIn == event && socket.get() == s) socket.reset();
    }
    void onConnect(TcpSocket *) override
    {
        socket.reset(new TcpSocket(loop, listener.get(), this));
        if (sendBuffer > 0) setsockopt(socket->fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        if (context == nullptr) return;
        EXPECT_TRUE(socket->startTls(*context, limit, nullptr));
        if (greeting.empty()) return;
        EXPECT_EQ(socket->write(greeting.data(), greeting.size()), greeting.size());
    }
    void onConnected(TcpSocket *s) override { record("connected", s); }
    void onSecured(TcpSocket *s) override { record("secured", s); }
    void onClosed(TcpSocket *s) override { record("closed", s); }
    void onLost(TcpSocket *s) override { record("lost", s); }
    void onWritable(TcpSocket *s) override { record("writable", s); }
    void onData(TcpSocket *s, Buffer *buffer) override
    {
        std::string piece(buffer->size(), '\0');
        buffer->copyto(&piece[0], 0, 0);
        input += piece;
        buffer->shrink(buffer->size());
        record("data", s);
        if (reply.empty() || socket.get() != s) return;
        std::string once;
        once.swap(reply);
        EXPECT_EQ(s->write(once.data(), once.size()), once.size());
    }
};

class TlsWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // OpenSSL finds its default trust store through these two variables. The directory that
        // does not exist keeps the machine's own certificates out.
        setenv("SSL_CERT_FILE", certificate("ca").c_str(), 1);
        setenv("SSL_CERT_DIR", HOLDVANE_TEST_TLS_DIR "/no-such-directory", 1);
        recorder.loop = &loop;
    }

    // listens with the server context; the port
    unsigned short listen()
    {
        // Set before the listener exists, because onConnect reads it to decide whether the
        // accepted socket starts TLS.
        recorder.context = &server;
        recorder.listener.reset(new TcpSocket(&loop, &recorder));
        // Port 0 lets the kernel pick a free port, so tests do not collide; the number is then
        // read back from the descriptor.
        EXPECT_TRUE(recorder.listener->listen(loopback, 0));
        return Testing::localPort(recorder.listener->fd());
    }

    // With -verify_return_error a failed check of the chain or the name ends the handshake, so
    // input from this client also shows that it accepted the certificate.
    std::vector<std::string> sClient(unsigned short port, std::vector<std::string> options = {})
    {
        std::vector<std::string> arguments = {"openssl",
                                              "s_client",
                                              "-connect",
                                              "127.0.0.1:" + std::to_string(port),
                                              "-CAfile",
                                              certificate("ca"),
                                              "-verify_return_error",
                                              "-verify_hostname",
                                              "localhost",
                                              "-servername",
                                              "localhost",
                                              "-quiet"};
        // The extra options go last because order counts: -quiet makes s_client ignore the end of
        // its input, and a -no_ign_eof after it undoes that.
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }

    // Members are destroyed in reverse order, so the loop, declared before recorder, outlives the
    // sockets that work with it.
    Kestrow::Event::ThreadLoop loop;
    Recorder recorder;
    Kestrow::OpenSSL::SslContext server{certificate("localhost-chain").c_str(), key("localhost").c_str()};
};

TEST_F(TlsWatcher, ServerSecuredBeforeDataAndWritesQueuedDuringTheHandshake)
{
    ASSERT_TRUE(server.check_private_key());
    recorder.greeting = "hello from the watcher\n";
    unsigned short port = listen();
    Peer client(sClient(port));
    client.write("request from s_client\n");
    // The line may arrive in several pieces, so the wait is for its end rather than for the first
    // data event.
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.input.find('\n') != std::string::npos; }, 20))
        << recorder.joined() << client.output();
    EXPECT_EQ(recorder.log.front(), "secured");
    EXPECT_EQ(recorder.input, "request from s_client\n");
    EXPECT_NE(recorder.socket->ssl(), nullptr);
    EXPECT_FALSE(recorder.socket->tlsStartable()) << "TLS runs already";
    ASSERT_TRUE(runUntil(loop, [&] { return client.output().find("hello from the watcher") != std::string::npos; }))
        << client.output();

    // an orderly close: the close notification, then onClosed
    recorder.socket->close();
    ASSERT_TRUE(runUntil(loop, [&] { return recorder.has("closed"); })) << recorder.joined();
    EXPECT_FALSE(recorder.has("lost"));
}

TEST_F(TlsWatcher, SilentClientIsLostAfterTheLimit)
{
    recorder.limit = 0.5;
    unsigned short port = listen();
    Testing::Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.has("lost"); }, 20))
        << recorder.joined();
    // The exact match shows that neither "secured" nor "closed" was reported for a handshake that
    // never began.
    EXPECT_EQ(recorder.joined(), "lost");
}

TEST_F(TlsWatcher, IdleClientWithSessionTicketsStaysAndHalfARecordIsLost)
{
    Peer peer(
        {"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/tlspeer.py", certificate("localhost"), key("localhost")});
    // Waiting for the line end ensures that the whole port number is there; stoi on partial output
    // would give a wrong port.
    ASSERT_TRUE(peer.waitFor("\n", 20)) << peer.output();
    int port = std::stoi(peer.output());

    Recorder &r = recorder;
    r.socket.reset(new TcpSocket(&loop, &r));
    ASSERT_TRUE(r.socket->connect(loopback, static_cast<unsigned short>(port), 10.0));
    ASSERT_TRUE(runUntil(loop, [&] { return r.has("connected"); })) << r.joined();
    // The refusal must leave the connection usable, since the next call starts TLS on the same
    // socket.
    EXPECT_FALSE(r.socket->startTls(1.0, nullptr)) << "a client needs a name to check";
    ASSERT_TRUE(r.socket->startTls(1.0, "localhost"));
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.has("secured"); }, 20))
        << r.joined() << peer.output();

    // idle, well past the limit, after the session tickets came: still there
    runFor(loop, 2.5);
    ASSERT_FALSE(r.has("lost")) << r.joined();
    ASSERT_NE(r.socket, nullptr);
    EXPECT_EQ(r.socket->write("go", 2), 2u);
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.input == "ping"; }, 20))
        << r.joined() << peer.output();

    // half a record, then nothing: lost once the limit has passed
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.has("lost"); }, 20))
        << r.joined() << peer.output();
    // "data" stands here once, for "ping": the half record that follows must not be reported as
    // input.
    EXPECT_EQ(r.joined(), "connected secured data lost");
}

// A large answer written while the socket is full, and one queued during the handshake: more than
// the output bound waits then, and only the handshake's own reads let it move. The peer gets every
// byte once and in order, then the close.
TEST_F(TlsWatcher, LargeAnswerArrivesWholeThenTheClose)
{
    std::string answer(8 << 20, '\0');
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
    struct Case
    {
        const char *name;
        bool greeting; // queued while the handshake runs, else written after the request
    } cases[] = {{"written while the socket is full", false}, {"queued during the handshake", true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        recorder.log.clear();
        recorder.input.clear();
        recorder.socket.reset();
        recorder.greeting = c.greeting ? answer : "";
        unsigned short port = listen();
        Peer client({"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/tlsreader.py", std::to_string(port),
                     certificate("ca"), "send me much"});
        ASSERT_TRUE(runUntil(
            loop, [&] { return recorder.input == "send me much" || recorder.has("lost"); }, 20))
            << recorder.joined();
        ASSERT_EQ(recorder.input, "send me much") << recorder.joined();

        if (!c.greeting)
        {
            EXPECT_EQ(recorder.socket->write(answer.data(), answer.size()), answer.size()) << "everything is taken";
            EXPECT_GT(recorder.socket->queued(), 0u) << "the socket could not take it all at once";
        }
        recorder.socket->close();
        ASSERT_TRUE(runUntil(
            loop, [&] { return recorder.has("closed") || recorder.has("lost"); }, 60))
            << recorder.joined();
        EXPECT_EQ(recorder.joined(), "secured data closed");
        EXPECT_TRUE(client.waitFor(std::to_string(answer.size()) + " " + sha256(answer), 20)) << client.output();
    }
}

// A TLS 1.3 peer's request for a key update waits unread behind a large answer that waits for the
// socket: the answer goes on under the old keys, and what follows it under the new ones.
TEST_F(TlsWatcher, KeyUpdateWhileALargeAnswerWaits)
{
    recorder.sendBuffer = 65536; // the socket holds little, whatever the system's buffer sizes
    unsigned short port = listen();
    Peer client(sClient(port, {"-no_ign_eof", "-tls1_3"}));
    client.write("send me much\n");
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.input == "send me much\n"; }, 20))
        << recorder.joined() << client.output();
    int fd = recorder.socket->fd();

    // the key update waits at the server, unread, and the client reads nothing while the answer
    // is written: most of it has to wait with the key update behind it (s_client takes no command
    // while it is inside a record, so the key update goes first)
    client.write("K\n");
    ASSERT_TRUE(arrives(fd, 0)) << client.output();
    std::string answer = numbered(8 << 20);
    ASSERT_TRUE(client.pause());
    EXPECT_EQ(recorder.socket->write(answer.data(), answer.size()), answer.size());
    EXPECT_GT(recorder.socket->queued(), TcpWatcher::outputLimit);
    client.resume();

    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.socket == nullptr || recorder.socket->queued() == 0; }, 60))
        << recorder.joined();
    ASSERT_NE(recorder.socket, nullptr) << recorder.joined();
    // the key update is read once the answer is out; the next write answers it
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.socket == nullptr || waiting(fd) == 0; }, 20))
        << recorder.joined();
    ASSERT_NE(recorder.socket, nullptr) << recorder.joined();
    EXPECT_EQ(recorder.socket->write("tail\n", 5), 5u);
    recorder.socket->close();
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.has("closed") || recorder.has("lost"); }, 20))
        << recorder.joined();
    EXPECT_EQ(recorder.joined(), "secured data closed");

    ASSERT_TRUE(client.waitFor("tail\n", 20)) << client.output().size();
    std::string output = client.output();
    size_t note = output.find("KEYUPDATE\n");
    ASSERT_NE(note, std::string::npos) << "s_client sent its key update";
    output.erase(note, 10);
    EXPECT_NE(output.find(answer + "tail\n"), std::string::npos) << "every byte in order";
    EXPECT_LT(output.size(), answer.size() + 5 + 8192) << "nothing twice: the rest is s_client's notes";
}

// A TLS 1.2 server that renegotiates while the client writes a large request: SSL_write has to
// read the server's handshake before it can send, with more than the output bound queued, so that
// reading must go on. The server receives every byte once and in order.
TEST_F(TlsWatcher, LargeWriteDuringARenegotiationReadsTheHandshake)
{
    int port = holdvane_tls_test::freePort();
    Peer server(holdvane_tls_test::sServer(port, "localhost", {"-tls1_2"}));
    ASSERT_TRUE(server.waitFor("ACCEPT", 20)) << server.output();

    Recorder &r = recorder;
    r.socket.reset(new TcpSocket(&loop, &r));
    ASSERT_TRUE(r.socket->connect(loopback, static_cast<unsigned short>(port), 10.0));
    ASSERT_TRUE(runUntil(loop, [&] { return r.has("connected"); })) << r.joined();
    ASSERT_TRUE(r.socket->startTls(60.0, "localhost"));
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.has("secured"); }, 20))
        << r.joined() << server.output();
    ASSERT_TRUE(server.waitFor("CIPHER is", 20)) << server.output();
    int fd = r.socket->fd();

    // the hello request, then two bytes behind it, both waiting at the client; then the server
    // holds its answer to the client's hello until the client's write waits for it
    server.write("r\n");
    ASSERT_TRUE(arrives(fd, 0)) << server.output();
    int hello = waiting(fd);
    server.write("go\n");
    ASSERT_TRUE(arrives(fd, hello)) << server.output();
    ASSERT_TRUE(server.pause());

    // the bytes come out of the read that starts the client's side of the renegotiation; the
    // request written inside onData waits for the handshake whole
    std::string request = numbered(4 << 20);
    r.reply = request;
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.input == "go\n"; }, 20))
        << r.joined();
    EXPECT_GT(r.socket->queued(), TcpWatcher::outputLimit) << "the request waits for the handshake";
    server.resume();

    r.socket->close();
    ASSERT_TRUE(runUntil(
        loop, [&] { return r.has("closed") || r.has("lost"); }, 60))
        << r.joined();
    EXPECT_EQ(r.joined(), "connected secured data closed");
    EXPECT_TRUE(server.waitFor(request, 20)) << server.output().size();
    EXPECT_LT(server.output().size(), request.size() + 8192) << "nothing twice: the rest is s_server's notes";
}

TEST_F(TlsWatcher, PeerCloseNotificationDuringAReadIsAnsweredAndLost)
{
    unsigned short port = listen();
    Peer client(sClient(port, {"-no_ign_eof"}));
    // The line is written before the input is closed, so the data precedes the close notification
    // and must still be delivered.
    client.write("last words\n");
    client.closeInput(); // s_client sends its close notification at the end of its input
    ASSERT_TRUE(runUntil(
        loop, [&] { return recorder.has("lost"); }, 20))
        << recorder.joined() << client.output();
    EXPECT_EQ(recorder.input, "last words\n");
    EXPECT_EQ(recorder.log.back(), "lost");
}

TEST_F(TlsWatcher, StartRefusedWhileOutputWaitsOrClosing)
{
    // With no context onConnect leaves the accepted socket plain, which is why this test does not
    // use listen() of the fixture.
    recorder.context = nullptr;
    recorder.listener.reset(new TcpSocket(&loop, &recorder));
    ASSERT_TRUE(recorder.listener->listen(loopback, 0));
    unsigned short port = Testing::localPort(recorder.listener->fd());

    TcpSocket idle(&loop, &recorder);
    EXPECT_FALSE(idle.startTls(server, 60.0, nullptr)) << "not connected";
    EXPECT_FALSE(idle.tlsStartable());

    Testing::Client first(port);
    ASSERT_TRUE(runUntil(loop, [&] { return recorder.socket != nullptr; }));
    EXPECT_TRUE(recorder.socket->tlsStartable());
    // buffer() only queues the five bytes, so output is certain to be waiting when startTls is
    // called.
    EXPECT_EQ(recorder.socket->buffer("plain", 5), 5u);
    EXPECT_FALSE(recorder.socket->startTls(server, 60.0, nullptr)) << "plain output waits";
    EXPECT_EQ(recorder.socket->ssl(), nullptr);
    EXPECT_EQ(recorder.socket->queued(), 5u) << "the plain watcher stays";
    // Running the loop now sends the queued bytes unencrypted, which shows that the refused start
    // did not disturb the connection.
    ASSERT_TRUE(runUntil(loop, [&] { return first.receive(0.05) == "plain"; }));

    Testing::Client second(port);
    // The first socket is dropped before the wait; otherwise the condition would hold at once and
    // the second connection would never be accepted.
    recorder.socket.reset();
    ASSERT_TRUE(runUntil(loop, [&] { return recorder.socket != nullptr; }));
    recorder.socket->close();
    EXPECT_FALSE(recorder.socket->startTls(server, 60.0, nullptr)) << "closing";
    EXPECT_EQ(recorder.socket->ssl(), nullptr);
}

TEST_F(TlsWatcher, DestroyedInsideEachReport)
{
    // Each case names the callback that deletes the socket, with a client and a limit that make
    // this callback happen.
    struct Case
    {
        const char *event;
        double limit;
        bool speaks; // the client is s_client, else a silent plain client
    } cases[] = {{"secured", 60, true}, {"data", 60, true}, {"lost", 0.3, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.event);
        recorder.log.clear();
        recorder.input.clear();
        recorder.socket.reset();
        recorder.deleteIn = c.event;
        recorder.limit = c.limit;
        unsigned short port = listen();
        std::unique_ptr<Peer> client;
        std::unique_ptr<Testing::Client> silent;
        if (c.speaks)
        {
            client.reset(new Peer(sClient(port)));
            // The "data" case needs this input. In the "secured" case the same line must go
            // unreported, because the socket is gone by then.
            client->write("x\n");
        }
        else
        {
            silent.reset(new Testing::Client(port));
        }
        ASSERT_TRUE(runUntil(
            loop, [&] { return recorder.has(c.event); }, 20))
            << recorder.joined();
        EXPECT_EQ(recorder.socket, nullptr);
        // The loop runs on so that a callback left over for the deleted socket would show up as a
        // further log entry.
        runFor(loop, 0.2);
        EXPECT_EQ(recorder.log.back(), c.event) << "nothing reported after the socket went";
    }
}

} // namespace
