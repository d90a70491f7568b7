// Confirmed publishes (1 KiB bodies, at most 1000 unconfirmed) and consumed-and-acknowledged
// deliveries per second through this client over TCP, beside the same work done with Debian's
// C client (librabbitmq) as the peer to compare with. Starts a private broker node of its own,
// or uses the one on 127.0.0.1 at HOLDVANE_BENCH_BROKER_PORT (default login). Prints a table.
//
//   amqp_tcp_bench [messages]     (default 100000 per run; three runs, the best one counts)
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <ev.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include "amqp/address.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/login.h"
#include "amqp/message.h"
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"

namespace
{

constexpr size_t BodySize = 1024;
constexpr uint64_t Window = 1000; // unconfirmed publishes at most
constexpr uint16_t Prefetch = 1000;

// The node the benchmark talks to: its own unless one is given.
class Node
{
public:
    Node()
    {
        if (const char *port = getenv("HOLDVANE_BENCH_BROKER_PORT"))
        {
            _port = atoi(port);
            return;
        }
        std::string source = __FILE__;
        _script = source.substr(0, source.rfind('/')) + "/../tests/broker/node.sh";
        _dir = "/tmp/holdvane-bench-" + std::to_string(getpid());
        _port = 19500;
        if (run("start " + _dir + " bench " + std::to_string(_port)) != 0)
            throw std::runtime_error("the broker node did not start");
    }
    ~Node()
    {
        if (_script.empty()) return;
        run("stop " + _dir + " bench");
        std::system(("rm -rf " + _dir).c_str());
    }
    int port() const { return _port; }

private:
    int run(const std::string &arguments) { return std::system((_script + " " + arguments + " >/dev/null").c_str()); }
    std::string _script, _dir;
    int _port;
};

double now()
{
    return ev_time();
}

// CPU seconds this process has used, user and system.
double cpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The best of several runs: messages per second, and the client's CPU microseconds per message.
struct Result
{
    double rate = 0;
    double cost = 0;
    template <typename Run>
    void measure(uint64_t count, Run run)
    {
        double before = cpu();
        double r = run();
        double c = (cpu() - before) * 1e6 / double(count);
        if (r > rate) rate = r;
        if (cost == 0 || c < cost) cost = c;
    }
};

// ---- this client ----

class Handler : public AMQP::LibEvHandler
{
public:
    explicit Handler(struct ev_loop *loop) : LibEvHandler(loop) {}
    void onError(AMQP::TcpConnection *, const char *message) override { fprintf(stderr, "error: %s\n", message); }
};

struct Ours
{
    Ours(int port)
        : loop(ev_loop_new(EVFLAG_AUTO)), handler(loop), connection(&handler, address(port)), channel(&connection)
    {
        run([&] { return channel.ready(); });
    }
    ~Ours()
    {
        connection.close();
        ev_run(loop, 0);
        ev_loop_destroy(loop);
    }
    static AMQP::Address address(int port)
    {
        std::string text = "amqp://127.0.0.1:" + std::to_string(port) + "/";
        return AMQP::Address(text.c_str(), text.size());
    }
    template <typename Done>
    void run(Done done)
    {
        while (!done()) ev_run(loop, EVRUN_ONCE);
    }
    void fresh(const std::string &queue)
    {
        bool done = false;
        channel.declareQueue(queue).onSuccess([&] { done = true; });
        run([&] { return done; });
        done = false;
        channel.purgeQueue(queue).onSuccess([&] { done = true; });
        run([&] { return done; });
    }
    void remove(const std::string &queue)
    {
        bool done = false;
        channel.removeQueue(queue).onSuccess([&] { done = true; });
        run([&] { return done; });
    }

    double publish(const std::string &queue, uint64_t count)
    {
        AMQP::TcpChannel publishing(&connection);
        AMQP::Reliable<AMQP::Tagger> reliable(publishing);
        std::string body(BodySize, 'x');
        AMQP::Envelope envelope(body.data(), body.size());
        uint64_t sent = 0, acked = 0;
        double start = now();
        std::function<void()> fill = [&] {
            while (sent < count && reliable.unacknowledged() < Window)
            {
                ++sent;
                reliable.publish("", queue, envelope).onAck([&] {
                    ++acked;
                    fill();
                });
            }
        };
        fill();
        run([&] { return acked == count; });
        return double(count) / (now() - start);
    }

    double consume(const std::string &queue, uint64_t count)
    {
        AMQP::TcpChannel consuming(&connection);
        consuming.setQos(Prefetch);
        uint64_t received = 0;
        double start = now();
        consuming.consume(queue).onMessage([&](const AMQP::Message &, uint64_t tag, bool) {
            ++received;
            consuming.ack(tag);
        });
        run([&] { return received == count; });
        double rate = double(count) / (now() - start);
        return rate;
    }

    struct ev_loop *loop;
    Handler handler;
    AMQP::TcpConnection connection;
    AMQP::TcpChannel channel;
};

// ---- the C client ----

void check(amqp_rpc_reply_t reply, const char *what)
{
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("librabbitmq: ") + what);
}

struct Peer
{
    explicit Peer(int port)
    {
        connection = amqp_new_connection();
        amqp_socket_t *socket = amqp_tcp_socket_new(connection);
        if (amqp_socket_open(socket, "127.0.0.1", port) != 0) throw std::runtime_error("librabbitmq: cannot connect");
        AMQP::Login login = AMQP::Login::defaultLogin();
        check(amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, login.user().c_str(),
                         login.password().c_str()),
              "login");
    }
    ~Peer()
    {
        amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(connection);
    }

    double publish(const std::string &queue, uint64_t count, amqp_channel_t channel)
    {
        amqp_channel_open(connection, channel);
        check(amqp_get_rpc_reply(connection), "channel.open");
        amqp_confirm_select(connection, channel);
        check(amqp_get_rpc_reply(connection), "confirm.select");
        std::string body(BodySize, 'x');
        amqp_bytes_t bytes{body.size(), body.data()};
        amqp_bytes_t key = amqp_cstring_bytes(queue.c_str());
        uint64_t sent = 0, acked = 0;
        double start = now();
        while (acked < count)
        {
            while (sent < count && sent - acked < Window)
            {
                if (amqp_basic_publish(connection, channel, amqp_empty_bytes, key, 0, 0, nullptr, bytes) != 0)
                    throw std::runtime_error("librabbitmq: publish");
                ++sent;
            }
            amqp_frame_t frame;
            if (amqp_simple_wait_frame(connection, &frame) != AMQP_STATUS_OK)
                throw std::runtime_error("librabbitmq: wait");
            if (frame.frame_type == AMQP_FRAME_METHOD && frame.payload.method.id == AMQP_BASIC_ACK_METHOD)
            {
                auto ack = static_cast<amqp_basic_ack_t *>(frame.payload.method.decoded);
                acked = ack->multiple ? ack->delivery_tag : acked + 1;
            }
            amqp_maybe_release_buffers(connection);
        }
        double rate = double(count) / (now() - start);
        amqp_channel_close(connection, channel, AMQP_REPLY_SUCCESS);
        return rate;
    }

    double consume(const std::string &queue, uint64_t count, amqp_channel_t channel)
    {
        amqp_channel_open(connection, channel);
        check(amqp_get_rpc_reply(connection), "channel.open");
        amqp_basic_qos(connection, channel, 0, Prefetch, 0);
        check(amqp_get_rpc_reply(connection), "basic.qos");
        amqp_basic_consume(connection, channel, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                           amqp_empty_table);
        check(amqp_get_rpc_reply(connection), "basic.consume");
        uint64_t received = 0;
        double start = now();
        while (received < count)
        {
            amqp_envelope_t envelope;
            amqp_maybe_release_buffers(connection);
            check(amqp_consume_message(connection, &envelope, nullptr, 0), "consume");
            ++received;
            amqp_basic_ack(connection, channel, envelope.delivery_tag, 0);
            amqp_destroy_envelope(&envelope);
        }
        double rate = double(count) / (now() - start);
        amqp_channel_close(connection, channel, AMQP_REPLY_SUCCESS);
        return rate;
    }

    amqp_connection_state_t connection;
};

} // namespace

int main(int argc, char **argv)
{
    uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    try
    {
        Node node;
        Result ourPublish, ourConsume, peerPublish, peerConsume;
        for (int round = 0; round < 3; ++round)
        {
            const std::string ourQueue = "holdvane-bench-ours", peerQueue = "holdvane-bench-peer";
            {
                Ours ours(node.port());
                ours.fresh(ourQueue);
                ours.fresh(peerQueue);
                ourPublish.measure(count, [&] { return ours.publish(ourQueue, count); });
            }
            {
                Peer peer(node.port());
                peerPublish.measure(count, [&] { return peer.publish(peerQueue, count, 1); });
            }
            {
                Ours ours(node.port());
                ourConsume.measure(count, [&] { return ours.consume(ourQueue, count); });
            }
            {
                Peer peer(node.port());
                peerConsume.measure(count, [&] { return peer.consume(peerQueue, count, 1); });
            }
            Ours ours(node.port());
            ours.remove(ourQueue);
            ours.remove(peerQueue);
        }
        printf("%-34s %12s %12s %7s   %s\n", "1 KiB bodies, best of 3 runs", "this client", "librabbitmq", "ratio",
               "client CPU us/message (this, librabbitmq)");
        printf("%-34s %12.0f %12.0f %7.2f   %.2f, %.2f\n", "confirmed publishes/s, 1000 open", ourPublish.rate,
               peerPublish.rate, ourPublish.rate / peerPublish.rate, ourPublish.cost, peerPublish.cost);
        printf("%-34s %12.0f %12.0f %7.2f   %.2f, %.2f\n", "consumed and acked/s, prefetch 1000", ourConsume.rate,
               peerConsume.rate, ourConsume.rate / peerConsume.rate, ourConsume.cost, peerConsume.cost);
    }
    catch (const std::exception &error)
    {
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
