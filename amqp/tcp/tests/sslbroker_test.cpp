// "amqps://" against a RabbitMQ node with a TLS listener whose certificate the test CA signed
// for localhost: heartbeats, and the addresses that must fail (a name the certificate does not
// carry, an untrusted chain, the node's plain listener). The traffic itself is traffic_test.cpp,
// built over TLS beside this file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

} // namespace

TEST(SslBroker, HeartbeatsOverTls)
{
    Loop loop;
    Recorder recorder(loop);
    // seconds apart, so that a loaded machine cannot make a live peer look dead
    recorder.heartbeat = 5;
    AMQP::TcpConnection connection(&recorder, secureAddress(TLS_NODE_PORT));
    ASSERT_TRUE(loop.runUntil([&] { return recorder.has("ready"); }, 30)) << recorder.joined();
    EXPECT_TRUE(recorder.has("secured"));
    // heartbeats each way, past the 7.5 seconds after which a silent peer counts as dead:
    // the connection stays up
    ASSERT_TRUE(loop.runUntil([&] { return recorder.count("heartbeat") >= 4; }, 60)) << recorder.joined();
    EXPECT_FALSE(recorder.has("lost")) << recorder.joined();
    connection.close();
    EXPECT_TRUE(loop.runUntil([&] { return recorder.has("detached"); }, 20)) << recorder.joined();
    EXPECT_TRUE(recorder.has("closed"));
    EXPECT_FALSE(recorder.has("error:connection lost")) << recorder.joined();
}

TEST(SslBroker, AddressesThatMustFail)
{
    struct Case
    {
        const char *name;
        std::string host;
        int port;
        const char *trust; // SSL_CERT_FILE for the case
        const char *error; // part of the error text
    } cases[] = {
        // the certificate names localhost only
        {"wrong host name", "127.0.0.1", TLS_NODE_PORT, "ca", "certificate verify failed"},
        {"untrusted chain", "localhost", TLS_NODE_PORT, "other-ca", "certificate verify failed"},
        {"plain listener", "localhost", HOLDVANE_TEST_NODE_PORT, "ca", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        setenv("SSL_CERT_FILE", (std::string(HOLDVANE_TEST_TLS_DIR) + "/" + c.trust + ".pem").c_str(), 1);
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, secureAddress(c.port, c.host));
        ASSERT_TRUE(loop.runUntil([&] { return recorder.has("detached"); }, 30)) << recorder.joined();
        EXPECT_FALSE(recorder.has("secured")) << recorder.joined();
        EXPECT_FALSE(recorder.has("ready")) << recorder.joined();
        ASSERT_GE(recorder.events.size(), 4u) << recorder.joined();
        const std::string &error = recorder.events[recorder.events.size() - 3];
        EXPECT_EQ(error.rfind("error:", 0), 0u) << recorder.joined();
        EXPECT_NE(error.find(c.error, 6), std::string::npos) << error;
        EXPECT_TRUE(connection.closed());
    }
    setenv("SSL_CERT_FILE", HOLDVANE_TEST_TLS_DIR "/ca.pem", 1);
}
