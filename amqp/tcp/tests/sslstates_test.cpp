// The TLS states of the transport against openssl s_server on loopback, no broker: the
// handshake and the bytes sent before it, certificates that must be refused, handlers that
// refuse the TLS connection, a peer that goes without a TLS close, the connection destroyed
// inside each report, and a handler that throws.
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include "amqp/tcp/openssl.h"
#include "amqp/tcp/tests/harness.h"
#include "tests/tls/peer.h"

namespace
{

using namespace holdvane_tcp_test;
using holdvane_tls_test::freePort;
using holdvane_tls_test::Peer;
using holdvane_tls_test::sServer;

const std::string Header("AMQP\0\0\x09\x01", 8);

// s_server with the certificate of name, for one connection.
std::unique_ptr<Peer> server(int port, const std::string &name)
{
    auto peer = std::make_unique<Peer>(sServer(port, name, {"-naccept", "1"}));
    EXPECT_TRUE(peer->waitFor("ACCEPT", 20)) << peer->output();
    return peer;
}

bool done(const Recorder &recorder)
{
    return recorder.has("detached");
}

} // namespace

TEST(SslStates, TheLibraryIsInTheProcess)
{
    EXPECT_TRUE(AMQP::OpenSSL::valid());
    EXPECT_TRUE(AMQP::OpenSSL::verifiesHosts());
}

TEST(SslStates, HandshakeThenTheBytesSentBeforeIt)
{
    Loop loop;
    Recorder recorder(loop);
    int port = freePort();
    auto peer = server(port, "localhost");
    AMQP::TcpConnection connection(&recorder, secureAddress(port));
    // the protocol header was queued while resolving; it follows the handshake, in order
    ASSERT_TRUE(loop.runUntil([&] { return peer->output().find(Header) != std::string::npos; }, 20))
        << peer->output() << recorder.joined();
    EXPECT_NE(peer->output().find("CIPHER is"), std::string::npos) << peer->output();
    EXPECT_EQ(recorder.joined(), "attached | connected | securing | secured");
    connection.close(true);
    EXPECT_EQ(recorder.joined(), "attached | connected | securing | secured | "
                                 "error:connection prematurely closed by client | lost | detached");
}

TEST(SslStates, CertificatesThatMustBeRefused)
{
    // the broker's chain must verify against the trust store and name the host of the address
    for (const char *name : {"wrong", "expired", "self", "untrusted"})
    {
        SCOPED_TRACE(name);
        Loop loop;
        Recorder recorder(loop);
        int port = freePort();
        auto peer = server(port, name);
        AMQP::TcpConnection connection(&recorder, secureAddress(port));
        ASSERT_TRUE(loop.runUntil([&] { return done(recorder); }, 20)) << recorder.joined();
        ASSERT_EQ(recorder.events.size(), 6u) << recorder.joined();
        EXPECT_EQ(recorder.events[3].rfind("error:", 0), 0u);
        EXPECT_NE(recorder.events[3].find("certificate verify failed"), std::string::npos) << recorder.events[3];
        EXPECT_EQ(recorder.events[4], "lost");
        EXPECT_EQ(recorder.events[5], "detached");
        EXPECT_FALSE(recorder.has("secured"));
        EXPECT_FALSE(peer->output().find(Header) != std::string::npos) << "nothing is sent to an unverified peer";
    }
}

TEST(SslStates, HandlerRefusesTheTlsConnection)
{
    struct Case
    {
        bool securing, secured;
        const char *events;
    } cases[] = {
        // refused before the handshake: a failed connect, no handshake bytes
        {false, true,
         "attached | connected | securing | error:failed to initialize SSL structure in user space | "
         "detached"},
        // refused after it: the TLS close, then the socket ends
        {true, false,
         "attached | connected | securing | secured | error:TLS connection has been rejected | lost | "
         "detached"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.events);
        Loop loop;
        Recorder recorder(loop);
        recorder.securing = c.securing;
        recorder.secured = c.secured;
        int port = freePort();
        auto peer = server(port, "localhost");
        AMQP::TcpConnection connection(&recorder, secureAddress(port));
        ASSERT_TRUE(loop.runUntil([&] { return done(recorder); }, 20)) << recorder.joined();
        EXPECT_EQ(recorder.joined(), c.events);
        EXPECT_TRUE(connection.closed());
        EXPECT_EQ(peer->output().find(Header), std::string::npos);
    }
}

TEST(SslStates, PeerGoneWithoutTlsClose)
{
    Loop loop;
    Recorder recorder(loop);
    int port = freePort();
    auto peer = server(port, "localhost");
    AMQP::TcpConnection connection(&recorder, secureAddress(port));
    ASSERT_TRUE(loop.runUntil([&] { return peer->output().find(Header) != std::string::npos; }, 20))
        << recorder.joined();
    peer.reset(); // ends s_server, which sends no close notification
    ASSERT_TRUE(loop.runUntil([&] { return done(recorder); }, 20)) << recorder.joined();
    ASSERT_GE(recorder.events.size(), 3u);
    std::string error = recorder.events[recorder.events.size() - 3];
    EXPECT_EQ(error.rfind("error:", 0), 0u) << recorder.joined();
    EXPECT_GT(error.size(), 6u) << "an error text is never empty";
    EXPECT_EQ(recorder.events[recorder.events.size() - 2], "lost");
}

TEST(SslStates, DestroyedInsideEachReport)
{
    struct Case
    {
        const char *certificate;
        bool securing, secured;
        const char *destroyOn;
    } cases[] = {
        {"localhost", true, true, "connected"}, {"localhost", true, true, "securing"},
        {"localhost", true, true, "secured"},   {"localhost", false, true, "error"},
        {"localhost", true, false, "error"},    {"localhost", true, false, "lost"},
        {"wrong", true, true, "error"},         {"wrong", true, true, "lost"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.certificate) + " destroyed on " + c.destroyOn);
        Loop loop;
        Recorder recorder(loop);
        recorder.securing = c.securing;
        recorder.secured = c.secured;
        recorder.destroyOn = c.destroyOn;
        int port = freePort();
        auto peer = server(port, c.certificate);
        std::unique_ptr<AMQP::TcpConnection> connection(new AMQP::TcpConnection(&recorder, secureAddress(port)));
        recorder.owner = &connection;
        ASSERT_TRUE(loop.runUntil([&] { return connection == nullptr; }, 20)) << recorder.joined();
        EXPECT_EQ(recorder.events.back(), "detached") << recorder.joined();
        EXPECT_EQ(recorder.count("detached"), 1u) << recorder.joined();
        EXPECT_TRUE(loop.runOut(5)) << "a watcher or timer was left behind";
    }
}

// A handler whose onSecured throws: the exception reaches whoever runs the loop, as from every
// other callback, and is no error of the connection; destroying the connection first leaves
// nothing that touches it (AddressSanitizer).
TEST(SslStates, HandlerThatThrows)
{
    for (bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destroyed first" : "kept");
        Loop loop;
        Recorder recorder(loop);
        int port = freePort();
        auto peer = server(port, "localhost");
        std::unique_ptr<AMQP::TcpConnection> connection(new AMQP::TcpConnection(&recorder, secureAddress(port)));
        recorder.owner = &connection;
        recorder.hook = [&](AMQP::TcpConnection *, const std::string &event) {
            if (event != "secured") return;
            if (destroy) connection.reset();
            throw std::runtime_error("thrown by a callback");
        };
        std::string thrown;
        try
        {
            loop.runUntil([&] { return done(recorder); }, 20);
        }
        catch (const std::runtime_error &error)
        {
            thrown = error.what();
        }
        EXPECT_EQ("thrown by a callback", thrown) << recorder.joined();
        EXPECT_EQ(std::string::npos, recorder.joined().find("error:")) << recorder.joined();
        connection.reset();
        EXPECT_EQ("detached", recorder.events.back()) << recorder.joined();
        EXPECT_TRUE(loop.runOut(5)) << "a watcher or timer was left behind";
    }
}
