// The library against independent clients: curl, and prometheus_client's text parser.
#include "httpd/server/prometheus.h"
#include "httpd/server/tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

// what a command writes to its standard output (and, with both, its standard error)
std::string run(const std::string &command)
{
    std::string out;
    // popen reads standard output only, so commands that want their error text add a redirect of
    // their own. The exit status is dropped: a failing command shows up as unexpected text.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
    pclose(pipe);
    return out;
}

std::string temporary(const std::string &name, const std::string &contents)
{
    std::string path = std::string(HOLDVANE_BINARY_DIR) + "/" + name;
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // command reads it. A file of the same name is overwritten.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// the recording application, plus metrics under /metrics
class Metrics : public Application
{
public:
    using Application::Application;

    // Compares the whole target, so "/metrics?x" goes on to the recording application. The answers
    // here are complete when the function returns, hence nullptr and no collector.
    Collector *onFetch(Connection *connection, const Header &header) override
    {
        std::string target(header.resource().target(), header.resource().size());
        if (target == "/metrics")
        {
            Prometheus prometheus(connection, Features(header), "holdvane_");
            prometheus.counter("consumed", 5, "The number of messages received from RabbitMQ");
            // The largest 64-bit value, 2^64 - 1, shows that counters are written unsigned and in
            // full.
            prometheus.counter("bytes", 18446744073709551615ull, "The number of bytes consumed from RabbitMQ");
            prometheus.gauge("unacked", 3, "The number of messages not yet acked");
            // Without a description the HELP line is left out, and only TYPE and the value are
            // expected.
            prometheus.gauge("rabbitmq", 12);
            Prometheus::Params first, second;
            // A quote in one label value and a backslash in the next check the escaping: n"1 must
            // come out as n\"1 and b\c as b\\c.
            first.add("queue", "a").add("node", "n\"1");
            second.add("queue", "b\\c");
            prometheus.gauge("depth", first, 7, "Depth per queue");
            // The second gauge of the same name has other labels, so it must add a value line
            // without repeating HELP and TYPE.
            prometheus.gauge("depth", second, 8, "Depth per queue");
            return nullptr;
        }
        if (target == "/twice")
        {
            Prometheus prometheus(connection, Features(header), "holdvane_");
            prometheus.counter("consumed", 1);
            // Without labels a repeated name isn't merged: the test expects a TYPE line before
            // each value.
            prometheus.counter("consumed", 2);
            return nullptr;
        }
        return Application::onFetch(connection, header);
    }
};

struct MetricsFixture
{
    // The order of these members matters: the application uses the thread's loop and the fixture
    // uses the application. They are destroyed in reverse, so each outlives what depends on it.
    LoopThread thread;
    Metrics application{thread.loop()};
    Fixture fixture{0, &application};
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(fixture.port) + path; }
};

TEST(HttpCurl, KeepAliveChunkedUploadAndHttp10)
{
    MetricsFixture f;
    std::string log = std::string(HOLDVANE_BINARY_DIR) + "/httpd_clients_curl.log";
    // The bodies carry no line end, so two answers on one standard output run together. curl's
    // verbose text goes to the log.
    EXPECT_EQ(run("curl -sv " + f.url("/a") + " " + f.url("/b") + " 2>" + log), "GET /aGET /b");
    std::string verbose = run("cat " + log);
    // curl prints this when the second request goes out on the first one's connection, which
    // proves the keep-alive from the client's side.
    EXPECT_NE(verbose.find("Re-using existing connection"), std::string::npos) << verbose;

    std::string data;
    // The body cycles through the alphabet, so a lost or doubled piece would shift the letters as
    // well as the length.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>('a' + i % 26);
    std::string file = temporary("httpd_clients_upload.bin", data);
    std::string uploaded =
        run("curl -s -H 'Transfer-Encoding: chunked' -H 'Content-Type: application/octet-stream' --data-binary @" +
            file + " " + f.url("/up"));
    // The application answers with the full length and the first 64 bytes, so this checks the
    // joined chunks without sending the whole body back.
    EXPECT_EQ(uploaded, "data 200000 " + data.substr(0, 64));

    // curl joins both options with "&" and encodes the one inside the first value. It must stay
    // part of "a" and not start a new field.
    std::string form = run("curl -s --data-urlencode 'a=x y&z' --data 'b=2' " + f.url("/form"));
    EXPECT_EQ(form, "form a=x y&z b=2");

    // "-D -" puts the head on standard output before the body, so one string holds both.
    std::string old = run("curl -s --http1.0 -D - " + f.url("/old"));
    // 17 is the length of this status line with its CR LF.
    EXPECT_EQ(old.substr(0, 17), "HTTP/1.0 200 OK\r\n") << old;
    EXPECT_EQ(old.find("keep-alive"), std::string::npos);
    EXPECT_NE(old.find("\r\n\r\nGET /old"), std::string::npos);
}

TEST(PrometheusWriter, WritesLinesAndEndsTheConnection)
{
    MetricsFixture f;
    Client client(f.fixture.port);
    client.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    Reader reader(client);
    Response response = reader.read();
    EXPECT_EQ(response.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.get("content-type"), "text/plain");
    EXPECT_EQ(response.get("cache-control"), "no-cache");
    // Without a length or chunks, only the end of the connection marks the end of the body, so the
    // server has to close even for HTTP/1.1.
    EXPECT_FALSE(response.has("content-length"));
    EXPECT_FALSE(response.has("date"));
    EXPECT_TRUE(response.closed); // despite keep-alive
    EXPECT_EQ(response.body, "# HELP holdvane_consumed The number of messages received from RabbitMQ\n"
                             "# TYPE holdvane_consumed counter\n"
                             "holdvane_consumed 5\n"
                             "# HELP holdvane_bytes The number of bytes consumed from RabbitMQ\n"
                             "# TYPE holdvane_bytes counter\n"
                             "holdvane_bytes 18446744073709551615\n"
                             "# HELP holdvane_unacked The number of messages not yet acked\n"
                             "# TYPE holdvane_unacked gauge\n"
                             "holdvane_unacked 3\n"
                             "# TYPE holdvane_rabbitmq gauge\n"
                             "holdvane_rabbitmq 12\n"
                             "# HELP holdvane_depth Depth per queue\n"
                             "# TYPE holdvane_depth gauge\n"
                             "holdvane_depth{queue=\"a\",node=\"n\\\"1\"} 7\n"
                             "holdvane_depth{queue=\"b\\\\c\"} 8\n");

    Client twice(f.fixture.port);
    twice.send("GET /twice HTTP/1.0\r\n\r\n");
    Reader twiceReader(twice);
    EXPECT_EQ(twiceReader.read().body, "# TYPE holdvane_consumed counter\nholdvane_consumed 1\n"
                                       "# TYPE holdvane_consumed counter\nholdvane_consumed 2\n");

    // what prometheus_client's parser makes of it
    std::string file = temporary("httpd_clients_metrics.txt", response.body);
    // Error output is joined in, so a failing script shows its message in the comparison below.
    std::string parsed =
        run("/usr/bin/python3 " + std::string(TEST_DATA_DIR) + "/parse_metrics.py < " + file + " 2>&1");
    // The parser reads values as floating point, which rounds 18446744073709551615 to
    // 1.8446744073709552e+19. The exact digits are therefore checked in the raw text above.
    EXPECT_EQ(parsed, "holdvane_consumed counter holdvane_consumed_total - 5.0\n"
                      "holdvane_bytes counter holdvane_bytes_total - 1.8446744073709552e+19\n"
                      "holdvane_unacked gauge holdvane_unacked - 3.0\n"
                      "holdvane_rabbitmq gauge holdvane_rabbitmq - 12.0\n"
                      "holdvane_depth gauge holdvane_depth node=n\"1,queue=a 7.0\n"
                      "holdvane_depth gauge holdvane_depth queue=b\\c 8.0\n");
}

} // namespace
