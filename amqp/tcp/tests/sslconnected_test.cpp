// The TLS state that carries frames, against a broker that speaks a script over TLS
// (tlsbroker.py): what the TLS library still holds when the connection ends inside a callback,
// and a stream of deliveries that must leave the loop its turns.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "amqp/deferredconsumer.h"
#include "amqp/message.h"
#include "amqp/tcp/tcpchannel.h"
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

// A timer that fires at every turn of the loop, and the most deliveries handled between two of
// its turns.
class Turns
{
public:
    Turns(Loop &loop, const size_t &handled) : _loop(loop.get()), _handled(handled), _seen(handled)
    {
        ev_timer_init(&_timer, &Turns::tick, 0., 0.);
        _timer.data = this;
        ev_timer_start(_loop, &_timer);
    }
    ~Turns() { ev_timer_stop(_loop, &_timer); }
    Turns(const Turns &) = delete;
    Turns &operator=(const Turns &) = delete;

    size_t most() const { return std::max(_most, _handled - _seen); }

private:
    static void tick(struct ev_loop *loop, ev_timer *timer, int)
    {
        auto *self = static_cast<Turns *>(timer->data);
        self->_most = self->most();
        self->_seen = self->_handled;
        ev_timer_set(timer, 0., 0.);
        ev_timer_start(loop, timer);
    }

    struct ev_loop *_loop;
    ev_timer _timer;
    const size_t &_handled;
    size_t _seen;
    size_t _most = 0;
};

// Deliveries that wait in the socket, each acknowledged as it comes: however many wait, the
// state reads and writes in turns a few at a time and goes back to the loop, which runs its
// timers (the heartbeats) in between, instead of calling itself from write to read and back.
TEST(SslConnected, StreamOfDeliveriesLeavesTheLoopItsTurns)
{
    const size_t count = 8000; // about 30 records of 16 KiB
    int port = freePort();
    auto peer = broker(port, 131072, "stream", int(count));
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, secureAddress(port));
    AMQP::TcpChannel channel(&connection);
    bool consuming = false;
    size_t handled = 0;
    channel.consume("q").onSuccess([&] { consuming = true; }).onMessage([&](const AMQP::Message &, uint64_t tag, bool) {
        ++handled;
        channel.ack(tag);
    });
    ASSERT_TRUE(loop.runUntil([&] { return consuming; }, 20)) << recorder.joined() << peer->output();

    // every delivery waits in the socket before the loop runs again
    peer->write("go\n");
    ASSERT_TRUE(peer->waitFor("preloaded", 20)) << peer->output();
    {
        Turns turns(loop, handled);
        ASSERT_TRUE(loop.runUntil([&] { return handled == count; }, 60)) << handled << " " << recorder.joined();
        EXPECT_LE(turns.most(), count / 8) << "deliveries handled without a turn of the loop";
    }
    EXPECT_FALSE(recorder.has("lost")) << recorder.joined();
    connection.close(true);
    EXPECT_TRUE(loop.runOut(10)) << recorder.joined();
}

} // namespace
