// The TLS state that carries frames, against a broker that speaks a script over TLS
// (tlsbroker.py): what the TLS library still holds when the connection ends inside a callback.
#include <gtest/gtest.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>
#include "amqp/tcp/tests/harness.h"
#include "tests/tls/peer.h"

namespace
{

using namespace holdvane_tcp_test;
using holdvane_tls_test::freePort;
using holdvane_tls_test::Peer;

const char *const Premature = "error:connection prematurely closed by client";

// tlsbroker.py on port with the certificate for localhost.
std::unique_ptr<Peer> broker(int port, uint32_t frameMax, const std::string &scenario, int count = 0)
{
    auto peer = std::make_unique<Peer>(
        std::vector<std::string>{"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/tlsbroker.py", std::to_string(port),
                                 holdvane_tls_test::certificate("localhost"), holdvane_tls_test::key("localhost"),
                                 std::to_string(frameMax), scenario, std::to_string(count)});
    EXPECT_TRUE(peer->waitFor("listening", 20)) << peer->output();
    return peer;
}

// A loop that spins never returns to be asserted on: the process ends after seconds instead.
class Deadline
{
public:
    explicit Deadline(unsigned seconds) { alarm(seconds); }
    ~Deadline() { alarm(0); }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;
};

// close(true) from a callback while the TLS library still holds decrypted bytes of the same
// record, more than a frame header: the state is retired, drops what is left, and the end is
// reported once.
TEST(SslConnected, ImmediateCloseFromInsideACallback)
{
    for (const char *event : {"ready", "heartbeat", "error:unrecognized frame type 9"})
    {
        SCOPED_TRACE(event);
        Deadline deadline(60);
        int port = freePort();
        // a small frame maximum: the input buffer takes a quarter of the record at a time
        auto peer = broker(port, 4096, "records");
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, secureAddress(port));
        recorder.hook = [&](AMQP::TcpConnection *c, const std::string &e) {
            if (e == event) c->close(true);
        };
        EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
        EXPECT_EQ(1u, recorder.count(Premature)) << recorder.joined();
        EXPECT_EQ(1u, recorder.count("lost")) << recorder.joined();
        EXPECT_EQ("detached", recorder.events.back()) << recorder.joined();
        EXPECT_EQ(1u, recorder.count("detached")) << recorder.joined();
        EXPECT_TRUE(connection.closed());
    }
}

} // namespace
