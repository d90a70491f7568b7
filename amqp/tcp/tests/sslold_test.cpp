// "amqps://" with a TLS library that cannot check host names (an OpenSSL 1.0; a stand-in is
// linked into this program): refused as a failed connect, never connected unverified. The
// client method comes from the older name.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include "amqp/tcp/openssl.h"
#include "amqp/tcp/tests/harness.h"

extern "C" const char *kestrow_stub_log(void);

using namespace holdvane_tcp_test;

TEST(SslOld, RefusedWithoutHostNameChecks)
{
    ASSERT_TRUE(AMQP::OpenSSL::valid());
    EXPECT_FALSE(AMQP::OpenSSL::verifiesHosts());
    // a listener that takes the connection; nothing is ever sent to it
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);

    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, secureAddress(ntohs(address.sin_port)));
    ASSERT_TRUE(loop.runUntil([&] { return recorder.has("detached"); }, 20)) << recorder.joined();
    EXPECT_EQ(recorder.joined(), "attached | connected | error:the TLS library cannot verify host names: OpenSSL "
                                 "1.1.0 or later is needed | detached");
    std::string log = kestrow_stub_log();
    EXPECT_NE(log.find("SSLv23_client_method"), std::string::npos) << log;
    EXPECT_NE(log.find("SSL_free"), std::string::npos) << log;
    EXPECT_NE(log.find("SSL_CTX_free"), std::string::npos) << log;
    close(listener);
}
