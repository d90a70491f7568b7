// The HTTP server over TLS against curl: a secure listener with the test CA's certificate for
// localhost, requests on one kept-alive connection, a chunked upload, and what curl makes of a
// server whose certificate it cannot trust; files from worker threads to openssl s_client.
#include "httpd/server/tests/support/fixture.h"
#include "httpd/server/tests/support/flood.h"
#include "tests/tls/peer.h"
#include "tls/sslcontext.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;
using holdvane_tls_test::certificate;
using holdvane_tls_test::key;
using holdvane_tls_test::Peer;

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
    explicit SecureFixture(const std::string &name, Handler *handler = nullptr)
        : context(certificate(name + "-chain").c_str(), key(name).c_str()), fixture(0, handler, &context)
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

// serves every GET with the file under a root, from a worker thread
class Files : public Handler
{
public:
    explicit Files(std::string root) : _root(std::move(root)) {}
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        connection->filethread(Features(header), _root + header.resource().target());
        return nullptr;
    }

private:
    std::string _root;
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

TEST(HttpsWorkers, PipelinedRequestsForFilesAreAllAnswered)
{
    std::string root = std::string(HOLDVANE_BINARY_DIR) + "/https-files-" + std::to_string(getpid());
    mkdir(root.c_str(), 0700);
    std::ofstream(root + "/small.txt", std::ios::binary) << "a small file\n";
    Files files(root);
    {
        SecureFixture f("localhost", &files);
        ASSERT_NE(f.port, 0);
        // sent in one write, in records of 16 KiB: more than one read takes, so that the rest waits in
        // the TLS layer while a worker owns the connection
        const int count = 600;
        Peer client({"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/pipeline_client.py", std::to_string(f.port),
                     certificate("ca"), std::to_string(count), "/small.txt"});
        EXPECT_EQ(client.wait(60.), 0);
        std::string output = client.output();
        auto occurrences = [&output](const std::string &text) {
            size_t n = 0;
            for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(occurrences("HTTP/1.1 200 OK\r\n"), static_cast<size_t>(count)) << output.substr(0, 300);
        EXPECT_EQ(occurrences("a small file\n"), static_cast<size_t>(count));
        EXPECT_EQ(occurrences(" 400 "), 0u);
    }
    std::system(("rm -rf " + root).c_str());
}

TEST(HttpsFlood, PeersThatNeverReadAreDroppedWithoutSpinning)
{
    const size_t mib = 1024 * 1024;
    auto cpu = [] {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    // small answers, and answers of the size of a stored record's view
    for (const char *target : {"/a", "/view"})
    {
        SCOPED_TRACE(target);
        SecureFixture f("localhost");
        ASSERT_NE(f.port, 0);
        size_t baseline = heapInUse(), growth = 0;
        double used = cpu();
        auto start = std::chrono::steady_clock::now();
        Peer client({"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/tls_flood_client.py", std::to_string(f.port),
                     certificate("ca"), target, "20"});
        // the test thread only samples the heap, and sleeps between
        while (client.running() && client.wait(0.02) == -1)
        {
            size_t heap = heapInUse();
            if (heap > baseline) growth = std::max(growth, heap - baseline);
        }
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        used = cpu() - used;
        EXPECT_EQ(client.output(), "dropped\n");
        EXPECT_LT(elapsed, 15.);
        EXPECT_LT(growth, 8 * mib);
        // a server that waits to write while the peer's bytes keep the socket readable must not spin
        EXPECT_LT(used, elapsed / 2) << elapsed;
        EXPECT_TRUE(eventually([&] { return f.fixture.server.count() == 0; }));
    }
}
