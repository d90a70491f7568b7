// Contexts and connections of the toolkit against independent peers: openssl s_server for the
// client side (chain and host name checks, the server name, DANE) and openssl s_client for the
// server side, with the test CA as the only trusted certificate (SSL_CERT_FILE).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/tls/peer.h"
#include "tls/connection.h"
#include "tls/library.h"
#include "tls/sslcontext.h"
#include "tls/tests/driver.h"

using namespace holdvane_tls_test;

namespace
{

// The test CA is the trust store; the system's certificates play no part.
class TlsPeers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before a client context is made, because its constructor loads the default
        // verify paths, which these variables override. The final 1 replaces a value inherited
        // from the environment.
        setenv("SSL_CERT_FILE", certificate("ca").c_str(), 1);
        setenv("SSL_CERT_DIR", HOLDVANE_TEST_TLS_DIR "/no-such-directory", 1);
    }

    // s_server with the certificate of name for one connection; false when it did not start.
    std::unique_ptr<Peer> server(int port, const std::string &name, std::vector<std::string> options = {})
    {
        // With -naccept 1 s_server ends after one connection, so a test with several cases starts
        // a new peer for each.
        options.push_back("-naccept");
        options.push_back("1");
        auto peer = std::make_unique<Peer>(sServer(port, name, options));
        // s_server prints ACCEPT once it is listening; connecting earlier could be refused. A
        // timeout is recorded as a test failure, and the peer is returned all the same.
        EXPECT_TRUE(peer->waitFor("ACCEPT", 20)) << peer->output();
        return peer;
    }
};

// The output of a shell command.
std::string run(const std::string &command)
{
    // Only standard output is collected and the exit status is dropped, so a command that fails
    // shows up as empty or short output, which the caller has to check.
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    size_t size;
    while ((size = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, size);
    pclose(pipe);
    return output;
}

} // namespace

TEST_F(TlsPeers, ClientVerifiesTheChainAndTheHostName)
{
    struct Case
    {
        const char *certificate;
        const char *host;
        const char *failure; // part of the failure text, null when the handshake must succeed
    } cases[] = {
        {"localhost", "localhost", nullptr},
        {"wildcard", "www.holdvane.test", nullptr},
        {"wrong", "localhost", "hostname mismatch"},
        {"partial", "www.holdvane.test", "hostname mismatch"}, // partial wildcards do not count
        {"expired", "localhost", "certificate has expired"},
        {"self", "localhost", "self-signed certificate"},
        {"untrusted", "localhost", "unable to get local issuer certificate"},
    };
    // One context serves all the cases: the name to check belongs to each connection, not to the
    // context.
    OpenSSL::SslContext context(true);
    ASSERT_NE(context.context(), nullptr);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.certificate) + " as " + c.host);
        int port = freePort();
        auto peer = server(port, c.certificate);
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        nonblocking(fd);
        {
            // The inner scope destroys the connection while its descriptor is still open;
            // close(fd) comes after.
            OpenSSL::Connection connection(context, fd, c.host);
            std::string result = handshake(connection.ssl(), fd);
            if (c.failure == nullptr)
            {
                // handshake() reports success as an empty string and a failure as its error text.
                EXPECT_EQ(result, "");
                EXPECT_TRUE(send(connection.ssl(), fd, "ping from the toolkit\n"));
                EXPECT_TRUE(peer->waitFor("ping from the toolkit", 10)) << peer->output();
                peer->write("pong from s_server\n");
                EXPECT_NE(receive(connection.ssl(), fd, "pong").find("pong from s_server"), std::string::npos);
            }
            else
            {
                // The first text is OpenSSL's general error, the same for each refused
                // certificate; the second tells the cause, so a case cannot pass by failing for
                // another reason.
                EXPECT_NE(result.find("certificate verify failed"), std::string::npos) << result;
                EXPECT_NE(result.find(c.failure), std::string::npos) << result;
            }
        }
        close(fd);
    }
}

TEST_F(TlsPeers, ClientWithoutHostNameIsRefused)
{
    OpenSSL::SslContext context(true);
    int fds[2];
    // A bare socket pair is enough: the constructor has to throw before any handshake, so nobody
    // needs to answer at the other end.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The cast gives both elements the same type, without which the braced list could not be
    // deduced. Null and the empty string must be refused alike.
    for (const char *host : {static_cast<const char *>(nullptr), ""})
    {
        try
        {
            OpenSSL::Connection connection(context, fds[0], host);
            FAIL() << "a client connection without a host name to check";
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_STREQ(error.what(), "no host name to verify the peer against");
        }
    }
    // a server connection needs no name
    OpenSSL::SslContext server(false);
    OpenSSL::Connection connection(server, fds[0], nullptr);
    EXPECT_NE(connection.ssl(), nullptr);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TlsPeers, ClientSendsTheHostAsServerName)
{
    // The client sends "localhost" in both cases and only the name s_server expects changes. With
    // -servername_fatal a different name ends the handshake instead of causing a warning, so the
    // second case must fail.
    struct Case
    {
        const char *expected; // the name s_server insists on
        bool stands;
    } cases[] = {{"localhost", true}, {"other.holdvane.test", false}};
    OpenSSL::SslContext context(true);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.expected);
        int port = freePort();
        // The second certificate, used when the name matches, is the same as the first, so
        // verification gives the same result with either and the server name alone decides.
        auto peer = server(port, "localhost",
                           {"-servername", c.expected, "-servername_fatal", "-cert2", certificate("localhost"), "-key2",
                            key("localhost")});
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        nonblocking(fd);
        {
            OpenSSL::Connection connection(context, fd, "localhost");
            EXPECT_EQ(handshake(connection.ssl(), fd).empty(), c.stands);
        }
        close(fd);
    }
}

TEST_F(TlsPeers, ServerAnswersAClientThatVerifiesIt)
{
    OpenSSL::SslContext context(certificate("localhost-chain").c_str(), key("localhost").c_str());
    // The constructor does not throw for files it cannot load, so this stops the test before a
    // handshake that would fail for want of a certificate.
    ASSERT_TRUE(context.check_private_key());

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, which lets the system pick a free one; getsockname() below reads it back
    // for the client.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the client does, so its connection waits in the queue until accept()
    // takes it.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin_port));

    // Without -verify_return_error s_client would carry on after a failed verification, and the
    // handshake would prove nothing about the certificate or its name.
    Peer client({"openssl", "s_client", "-connect", "127.0.0.1:" + port, "-CAfile", certificate("ca"),
                 "-verify_return_error", "-verify_hostname", "localhost", "-servername", "localhost", "-quiet"});
    client.write("hello from s_client\n");
    int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    nonblocking(fd);
    {
        // a name given to a server connection is not sent anywhere
        OpenSSL::Connection connection(context, fd, "ignored.holdvane.test");
        ASSERT_EQ(handshake(connection.ssl(), fd), "");
        EXPECT_NE(receive(connection.ssl(), fd, "\n").find("hello from s_client"), std::string::npos);
        EXPECT_TRUE(send(connection.ssl(), fd, "hello from the toolkit\n"));
        EXPECT_TRUE(client.waitFor("hello from the toolkit", 10)) << client.output();
        // Sends the close notification while the SSL object and the socket both still exist.
        OpenSSL::SSL_shutdown(connection.ssl());
    }
    close(fd);
    close(listener);
}

TEST_F(TlsPeers, ServerContexts)
{
    // The temporary strings live until the end of the whole expression, so the c_str() pointers
    // stay valid while the constructor reads the files.
    EXPECT_TRUE(OpenSSL::SslContext(certificate("localhost").c_str(), key("localhost").c_str()).check_private_key());
    // The key belongs to another certificate, so the pair does not fit although both files exist.
    EXPECT_FALSE(OpenSSL::SslContext(certificate("localhost").c_str(), key("wrong").c_str()).check_private_key());
    EXPECT_FALSE(OpenSSL::SslContext("/no/such/chain.pem", "/no/such/key.pem").check_private_key());

    OpenSSL::SslContext plain(false);
    EXPECT_FALSE(plain.isClient());
    EXPECT_TRUE(OpenSSL::SslContext(true).isClient());
    // The cipher list governs TLS 1.2 and older, while the TLS 1.3 suites have a setter of their
    // own, hence the separate checks.
    EXPECT_EQ(plain.set_cipher_list("HIGH"), 1);
    EXPECT_EQ(plain.set_cipher_list("NO-SUCH-CIPHER"), 0);
    EXPECT_EQ(plain.set_ciphersuites("TLS_AES_128_GCM_SHA256"), 1);
    EXPECT_EQ(plain.set_CAfile(certificate("ca").c_str()), 1);
    EXPECT_EQ(plain.set_CAdir("/no/such/directory"), 1) << "a directory is only looked into when needed";
    // SSL 3.0 stays off, and a repeated write may come from a moved buffer
    EXPECT_NE(OpenSSL::SSL_CTX_set_options(plain.context(), 0) & OpenSSL::SSL_OP_NO_SSLv3, 0);
    // Both calls only add bits and return the resulting mask, so passing 0 reads the current value
    // without changing it.
    EXPECT_NE(OpenSSL::SSL_CTX_ctrl(plain.context(), OpenSSL::SSL_CTRL_MODE, 0, nullptr) &
                  OpenSSL::SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
              0);
}

TEST_F(TlsPeers, ServerLimitedToProtocolVersions)
{
    // Equal limits leave TLS 1.3 as the only version.
    OpenSSL::SslContext context(OpenSSL::TLS1_3_VERSION, OpenSSL::TLS1_3_VERSION);
    ASSERT_NE(context.context(), nullptr);
    // The constructor with a version range loads no certificate, so the chain and then its key are
    // put into the context directly.
    ASSERT_EQ(OpenSSL::SSL_CTX_use_certificate_chain_file(context.context(), certificate("localhost").c_str()), 1);
    ASSERT_EQ(OpenSSL::SSL_CTX_use_PrivateKey_file(context.context(), key("localhost").c_str(), 1), 1);
    // The minimum is valid here, so the refusal comes from the maximum; the next block has it the
    // other way round and also checks the message.
    EXPECT_THROW(OpenSSL::SslContext(OpenSSL::TLS1_3_VERSION, 0x7777), std::runtime_error);
    try
    {
        OpenSSL::SslContext bad(0x7777, OpenSSL::TLS1_3_VERSION);
        FAIL() << "an unknown version limited a context";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "invalid min version for context");
    }

    // A client held to TLS 1.2 has no version in common with this context, so its handshake must
    // fail.
    struct Case
    {
        const char *version;
        bool stands;
    } cases[] = {{"-tls1_3", true}, {"-tls1_2", false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.version);
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        Peer client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                     "-CAfile", certificate("ca"), c.version, "-quiet"});
        int fd = accept(listener, nullptr, nullptr);
        ASSERT_GE(fd, 0);
        nonblocking(fd);
        {
            OpenSSL::Connection connection(context, fd, nullptr);
            EXPECT_EQ(handshake(connection.ssl(), fd).empty(), c.stands);
        }
        close(fd);
        close(listener);
    }
}

TEST_F(TlsPeers, DaneRecordsAuthenticateThePeer)
{
    // Checked first because making a daneClient context throws when the library has no DANE.
    ASSERT_TRUE(OpenSSL::supportsDane());
    // the SHA-256 digest of the self-signed certificate's public key (DANE-EE, SPKI, SHA-256)
    std::string hex = run("openssl x509 -in " + certificate("self") +
                          " -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256 -hex");
    // The digest follows the last space of the output. Without a space rfind() gives npos, and
    // adding 1 wraps to 0, which keeps the whole text.
    hex = hex.substr(hex.rfind(' ') + 1);
    std::string digest;
    // Two hex digits make one byte, so "a0" becomes 0xa0; the loop stops at the line feed or
    // before an incomplete pair.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        digest.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    // 32 bytes is the length of a SHA-256 digest; a failed command in the pipeline would leave
    // another length and make the cases below meaningless.
    ASSERT_EQ(digest.size(), 32u) << hex;
    std::string wrong = digest;
    // One flipped bit keeps the length right, so the record stays usable and fails only when
    // compared with the peer's key.
    wrong[0] = char(wrong[0] ^ 1);

    struct Case
    {
        const char *name;
        // The fields are usage, selector, matching type and data. In the first case the usage 0
        // record is passed over and the usage 3 record with the right digest authenticates the
        // peer.
        Kestrow::Dns::TlsaRecords records;
        const char *refused; // the constructor's error, or null
        bool stands;
    } cases[] = {
        {"matching DANE-EE", {{0, 1, 1, wrong}, {3, 1, 1, digest}}, nullptr, true},
        {"not matching", {{3, 1, 1, wrong}}, nullptr, false},
        // PKIX usages and records OpenSSL cannot use leave nothing to check the peer against
        {"PKIX only", {{0, 1, 1, digest}, {1, 1, 1, digest}}, "no usable TLSA record", false},
        {"bad digest length", {{3, 1, 1, digest.substr(0, 5)}}, "no usable TLSA record", false},
        {"none", {}, "no usable TLSA record", false},
    };
    OpenSSL::SslContext context(OpenSSL::SslContext::daneClient);
    ASSERT_NE(context.context(), nullptr);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        int port = freePort();
        // An ordinary client context rejects this self-signed certificate, so a handshake that
        // stands here owes it to the TLSA record.
        auto peer = server(port, "self");
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        nonblocking(fd);
        try
        {
            // With no usable record the constructor throws before any handshake, so stands matters
            // only for the cases where refused is null.
            OpenSSL::Connection connection(context, fd, c.records, "localhost", "localhost");
            EXPECT_EQ(c.refused, nullptr) << "made a connection the records cannot authenticate";
            EXPECT_TRUE(connection.verify());
            EXPECT_EQ(handshake(connection.ssl(), fd).empty(), c.stands);
        }
        catch (const std::runtime_error &error)
        {
            // An exception in a case that expects none ends the test here, with its text in the
            // failure message.
            ASSERT_NE(c.refused, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.refused);
        }
        // Placed after the try block so that the descriptor is closed whether the connection was
        // made or refused.
        close(fd);
    }
}
