// The HTTP server over TLS against curl: a secure listener with the test CA's certificate for
// localhost, requests on one kept-alive connection, a chunked upload, and what curl makes of a
// server whose certificate it cannot trust.
#include "httpd/server/tests/support/fixture.h"
#include "tests/tls/peer.h"
#include "tls/sslcontext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;
using holdvane_tls_test::certificate;
using holdvane_tls_test::key;

std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
    pclose(pipe);
    return out;
}

struct SecureFixture
{
    explicit SecureFixture(const std::string &name)
        : context(certificate(name + "-chain").c_str(), key(name).c_str()), fixture(0, nullptr, &context)
    {
        EXPECT_TRUE(context.check_private_key());
        fixture.thread.run([&] {
            EXPECT_TRUE(fixture.server.listen(Kestrow::Dns::IpAddress("127.0.0.1"), 0, true));
            port = fixture.server.port(true);
        });
    }
    ~SecureFixture()
    {
        fixture.thread.run([&] { fixture.server.close(); });
    }
    std::string url(const std::string &path) const { return "https://localhost:" + std::to_string(port) + path; }

    Kestrow::OpenSSL::SslContext context;
    Fixture fixture;
    uint16_t port = 0;
};

} // namespace

TEST(HttpsCurl, RequestsOverTls)
{
    SecureFixture f("localhost");
    ASSERT_NE(f.port, 0);
    std::string trust = " --cacert " + certificate("ca") + " ";
    std::string log = std::string(HOLDVANE_BINARY_DIR) + "/httpd_https_curl.log";
    EXPECT_EQ(run("curl -sv" + trust + f.url("/a") + " " + f.url("/b") + " 2>" + log), "GET /aGET /b");
    std::string verbose = run("cat " + log);
    EXPECT_NE(verbose.find("Re-using existing connection"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("SSL certificate verify ok"), std::string::npos) << verbose;

    std::string data;
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    std::string file = std::string(HOLDVANE_BINARY_DIR) + "/httpd_https_upload.bin";
    std::ofstream(file, std::ios::binary) << data;
    std::string uploaded = run("curl -s" + trust +
                               "-H 'Transfer-Encoding: chunked' -H 'Content-Type: application/octet-stream' "
                               "--data-binary @" +
                               file + " " + f.url("/up"));
    EXPECT_EQ(uploaded, "data 200000 " + data.substr(0, 64));

    // curl trusts nothing else: without the CA the handshake fails on its side
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' --capath /nonexistent --cacert " + certificate("other-ca") +
                  " " + f.url("/a")),
              "000");
}
