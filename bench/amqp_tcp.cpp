// Confirmed publishes and consumed-and-acknowledged deliveries per second through this client
// over TCP, beside the same work done with Debian's C client (librabbitmq) as the peer to compare
// with, in one run, alternating, the median of three rounds. Publishes: bodies of 64 B, 1 KiB,
// 64 KiB and 1 MiB with at most 1, 10, 100 and 1000 unconfirmed. Deliveries: 1 KiB bodies,
// prefetch 100 and 1000, each acknowledged alone or every quarter prefetch with multiple. Every
// measurement runs in a process of its own, so that its peak resident memory is its own. Starts
// a private broker node of its own, or uses the one on 127.0.0.1 at HOLDVANE_BENCH_BROKER_PORT
// (default login). Prints a table.
//
//   amqp_tcp_bench [scale]     (message counts times scale, default 1)
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <ev.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "amqp/address.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferreddelete.h"
#include "amqp/deferredpublish.h"
#include "amqp/deferredqueue.h"
#include "amqp/flags.h"
#include "amqp/login.h"
#include "amqp/message.h"
#include "amqp/numericfield.h"
#include "amqp/reliable.h"
#include "amqp/table.h"
#include "amqp/tagger.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"

namespace
{

// the queue that publishes go to keeps only its newest messages, so that the broker's memory stays bounded
constexpr int32_t PublishQueueLength = 100;

// The node the benchmark talks to: its own unless one is given.
class Node
{
public:
    // With a port given, _script stays empty, and the destructor takes that as the sign that the
    // broker is not its own to stop.
    Node()
    {
        if (const char *port = getenv("HOLDVANE_BENCH_BROKER_PORT"))
        {
            _port = atoi(port);
            return;
        }
        // The script is found relative to this source file's path as it was compiled:
        // bench/amqp_tcp.cpp gives bench/../tests/broker/node.sh. The source tree has to be in
        // that place when the program runs.
        std::string source = __FILE__;
        _script = source.substr(0, source.rfind('/')) + "/../tests/broker/node.sh";
        // The process id gives each run a directory of its own.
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
    // Returns the status from std::system, 0 for success. Standard output is dropped to keep it
    // out of the table; errors still reach the terminal.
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
    // Adds whole seconds and microseconds separately, so 1 s and 250000 us give 1.25.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One measurement: messages per second, the client's CPU microseconds per message, and the peak
// resident memory of the process that ran it, in KiB.
struct Figures
{
    // A negative rate marks a measurement that threw; isolated() turns it into an exception in the
    // parent.
    double rate = 0;
    double cost = 0;
    // Filled in by the parent once the child has ended, since the peak is final only then.
    long resident = 0;
};

// Runs work (which returns messages per second and takes count messages) in a child process.
Figures isolated(uint64_t count, const std::function<double(std::function<void()> &)> &work)
{
    // Carries the child's Figures back as raw bytes. Both ends are the same program, so the layout
    // agrees.
    int pipes[2];
    if (pipe(pipes) != 0) throw std::runtime_error("pipe failed");
    // Empties the stdio buffers first; otherwise the child would inherit a copy of output not yet
    // printed.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0)
    {
        close(pipes[0]);
        Figures figures;
        try
        {
            // Set when the work calls started(), so connecting and opening channels before that
            // are left out of the CPU cost.
            double before = 0;
            // the work calls this when its timed part begins
            std::function<void()> started = [&] { before = cpu(); };
            figures.rate = work(started);
            // The client inside the work is destroyed before work() returns, so closing its
            // connection is part of this cost, though not of the rate. As an example, 0.2 s of CPU
            // over 40000 messages gives 5 us each.
            figures.cost = (cpu() - before) * 1e6 / double(count);
        }
        catch (const std::exception &error)
        {
            fprintf(stderr, "%s\n", error.what());
            figures.rate = -1;
        }
        ssize_t written = write(pipes[1], &figures, sizeof figures);
        // Ends the child without unwinding the stack. It holds a copy of main's Node, whose
        // destructor would stop the broker the parent still needs.
        _exit(written == sizeof figures ? 0 : 1);
    }
    // The parent has to give up its write end before reading, or a child that died without writing
    // would leave read() waiting for an end of file that never comes.
    close(pipes[1]);
    Figures figures;
    ssize_t got = read(pipes[0], &figures, sizeof figures);
    close(pipes[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage on all children would give the
    // largest peak so far.
    wait4(child, &status, 0, &usage);
    if (got != sizeof figures || figures.rate < 0) throw std::runtime_error("a measurement failed");
    figures.resident = usage.ru_maxrss;
    return figures;
}

// The medians of several measurements.
struct Series
{
    std::vector<Figures> runs;
    // Takes the values by copy, so sorting leaves the caller's order alone. There must be at least
    // one. Three runs of 90, 120 and 100 sort to 90, 100, 120, and index 1 gives 100.
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    // Takes a pointer to a member of Figures. Each figure gets its own median, so the rate and the
    // cost in one row may come from different rounds.
    template <typename Field>
    double of(Field field) const
    {
        std::vector<double> values;
        for (const Figures &run : runs) values.push_back(double(run.*field));
        return median(values);
    }
    double rate() const { return of(&Figures::rate); }
    double cost() const { return of(&Figures::cost); }
    double resident() const { return of(&Figures::resident); }
};

// ---- this client ----

class Handler : public AMQP::LibEvHandler
{
public:
    explicit Handler(struct ev_loop *loop) : LibEvHandler(loop) {}
    void onError(AMQP::TcpConnection *, const char *message) override { fprintf(stderr, "error: %s\n", message); }
};

// One libev loop with a connection and a channel for queue work. The methods look blocking to the
// caller: they send a request, then turn the loop until a callback has recorded the answer.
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
        // Runs until no active watcher is left, which gives the close time to finish before the
        // loop is destroyed.
        ev_run(loop, 0);
        ev_loop_destroy(loop);
    }
    static AMQP::Address address(int port)
    {
        std::string text = "amqp://127.0.0.1:" + std::to_string(port) + "/";
        return AMQP::Address(text.c_str(), text.size());
    }
    // Tests the condition between single rounds of the loop, each of which waits for events.
    // Callbacks run inside this call, so they may refer to locals of the method that is waiting
    // here.
    template <typename Done>
    void run(Done done)
    {
        while (!done()) ev_run(loop, EVRUN_ONCE);
    }
    // Declaring leaves the messages in a queue that already exists, so the purge is what makes it
    // empty. The flag is reset between the two requests, or the second wait would return at once.
    void fresh(const std::string &queue, const AMQP::Table &arguments = AMQP::Table())
    {
        bool done = false;
        channel.declareQueue(queue, 0, arguments).onSuccess([&] { done = true; });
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

    // Keeps up to window messages unconfirmed and returns messages per second, from the first
    // publish to the last acknowledgement.
    double publish(const std::string &queue, uint64_t count, size_t bodySize, uint64_t window,
                   std::function<void()> &started)
    {
        AMQP::TcpChannel publishing(&connection);
        AMQP::Reliable<AMQP::Tagger> reliable(publishing);
        // in confirm mode before the clock starts, as the peer is: until then the channel holds
        // back what is published, as copies
        bool confirming = false;
        // Serves as a marker: the broker answers a channel's requests in order, so once this reply
        // is in, the earlier request for confirm mode has been answered too.
        publishing.setQos(0).onSuccess([&] { confirming = true; });
        run([&] { return confirming; });
        // shared with the transport, which sends a large body from where it lies
        auto body = std::make_shared<const std::string>(bodySize, 'x');
        AMQP::Envelope envelope(body->data(), body->size(), body);
        uint64_t sent = 0, acked = 0;
        started();
        double start = now();
        // Tops the window up. With a window of 10 the first call sends 10, and after that each
        // acknowledgement calls it again to use the room it made. It is a named std::function so
        // that the callback can call it, and it must outlive those callbacks; the wait below sees
        // to that.
        std::function<void()> fill = [&] {
            while (sent < count && reliable.unacknowledged() < window)
            {
                ++sent;
                // The empty name is AMQP's default exchange, which routes to the queue named by
                // the routing key.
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

    // every multiple-th delivery acknowledges those before it too; 1 acknowledges each alone
    double consume(const std::string &queue, uint64_t count, uint16_t prefetch, uint64_t multiple,
                   std::function<void()> &started)
    {
        AMQP::TcpChannel consuming(&connection);
        // Sent before the consumer starts, because RabbitMQ applies this limit to consumers
        // started after it.
        consuming.setQos(prefetch);
        uint64_t received = 0;
        started();
        double start = now();
        consuming.consume(queue).onMessage([&](const AMQP::Message &, uint64_t tag, bool) {
            ++received;
            // With multiple at 25 and a count of 60, acknowledgements go out at 25, 50 and 60; the
            // last test covers the remainder. multiple must not exceed prefetch, or the broker
            // would stop sending before an acknowledgement was due.
            if (multiple == 1)
                consuming.ack(tag);
            else if (received % multiple == 0 || received == count)
                consuming.ack(tag, AMQP::multiple);
        });
        run([&] { return received == count; });
        return double(count) / (now() - start);
    }

    // Initialised in this order, each member built on the one before it.
    struct ev_loop *loop;
    Handler handler;
    AMQP::TcpConnection connection;
    AMQP::TcpChannel channel;
};

// ---- the C client ----

void check(amqp_rpc_reply_t reply, const char *what)
{
    // A reply other than a normal one becomes an exception that names the step, be it an error
    // from the broker or from the library.
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("librabbitmq: ") + what);
}

// Does the same work with librabbitmq, whose calls block, so there is neither a loop nor a
// callback here.
struct Peer
{
    explicit Peer(int port)
    {
        connection = amqp_new_connection();
        // The socket belongs to the connection and is released with it.
        amqp_socket_t *socket = amqp_tcp_socket_new(connection);
        if (amqp_socket_open(socket, "127.0.0.1", port) != 0) throw std::runtime_error("librabbitmq: cannot connect");
        AMQP::Login login = AMQP::Login::defaultLogin();
        // The zeros leave the channel count without a limit of our own and turn heartbeats off;
        // 131072 is the largest frame size asked for.
        check(amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, login.user().c_str(),
                         login.password().c_str()),
              "login");
    }
    ~Peer()
    {
        amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(connection);
    }

    // The channel number is the caller's choice, so one connection can publish twice, on 1 and
    // then on 2.
    double publish(const std::string &queue, uint64_t count, size_t bodySize, uint64_t window,
                   std::function<void()> &started, amqp_channel_t channel = 1)
    {
        amqp_channel_open(connection, channel);
        check(amqp_get_rpc_reply(connection), "channel.open");
        // Delivery tags count from 1 once confirm mode is on, so a tag can be compared directly
        // with the number of messages sent.
        amqp_confirm_select(connection, channel);
        check(amqp_get_rpc_reply(connection), "confirm.select");
        std::string body(bodySize, 'x');
        // Points into body without owning it, as key does with queue; both strings outlive the
        // loop.
        amqp_bytes_t bytes{body.size(), body.data()};
        amqp_bytes_t key = amqp_cstring_bytes(queue.c_str());
        uint64_t sent = 0, acked = 0;
        started();
        double start = now();
        while (acked < count)
        {
            // First fills the window, then waits for one frame below; sent - acked is the number
            // still open.
            while (sent < count && sent - acked < window)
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
                // A multiple acknowledgement covers everything up to its tag. With acked at 3, a
                // multiple one for tag 10 makes it 10, and a single one makes it 4.
                acked = ack->multiple ? ack->delivery_tag : acked + 1;
            }
            // Has to come after the last use of ack, which points into memory that this call may
            // recycle.
            amqp_maybe_release_buffers(connection);
        }
        // Taken before the channel is closed, so that round trip is not counted.
        double rate = double(count) / (now() - start);
        amqp_channel_close(connection, channel, AMQP_REPLY_SUCCESS);
        return rate;
    }

    double consume(const std::string &queue, uint64_t count, uint16_t prefetch, uint64_t multiple,
                   std::function<void()> &started, amqp_channel_t channel = 1)
    {
        amqp_channel_open(connection, channel);
        check(amqp_get_rpc_reply(connection), "channel.open");
        amqp_basic_qos(connection, channel, 0, prefetch, 0);
        check(amqp_get_rpc_reply(connection), "basic.qos");
        // The empty consumer tag lets the broker choose one. The second 0 is no_ack: the broker
        // expects acknowledgements, without which the prefetch limit would have no effect.
        amqp_basic_consume(connection, channel, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                           amqp_empty_table);
        check(amqp_get_rpc_reply(connection), "basic.consume");
        uint64_t received = 0;
        started();
        double start = now();
        while (received < count)
        {
            amqp_envelope_t envelope;
            amqp_maybe_release_buffers(connection);
            // The null timeout means waiting as long as it takes for a message.
            check(amqp_consume_message(connection, &envelope, nullptr, 0), "consume");
            ++received;
            if (multiple == 1)
                amqp_basic_ack(connection, channel, envelope.delivery_tag, 0);
            else if (received % multiple == 0 || received == count)
                amqp_basic_ack(connection, channel, envelope.delivery_tag, 1);
            // Each received envelope owns its message memory, which would pile up over the run if
            // it were not freed here.
            amqp_destroy_envelope(&envelope);
        }
        double rate = double(count) / (now() - start);
        amqp_channel_close(connection, channel, AMQP_REPLY_SUCCESS);
        return rate;
    }

    amqp_connection_state_t connection;
};

// messages of one publish measurement: enough to fill the window many times, few enough for a few seconds
uint64_t publishCount(size_t body, uint64_t window, double scale)
{
    // At scale 1, 64 B with a window of 10 goes from 40000 down to 15000, and 1 MiB with a window
    // of 1 from 1500 to 500. The minimum of two windows holds at small scales: 1 MiB, window 1000
    // and scale 0.01 give 15, raised to 2000.
    uint64_t count = body <= 1024 ? 40000 : body <= 65536 ? 8000 : 1500;
    if (window == 1) count = std::min<uint64_t>(count, body <= 65536 ? 4000 : 500);
    if (window == 10) count = std::min<uint64_t>(count, 15000);
    return std::max<uint64_t>(uint64_t(double(count) * scale), 2 * window);
}

std::string sizeName(size_t body)
{
    // Tests the largest unit first and divides without a remainder, so 65536 reads 64 KiB and
    // 1048576 reads 1 MiB.
    if (body >= 1048576) return std::to_string(body / 1048576) + " MiB";
    if (body >= 1024) return std::to_string(body / 1024) + " KiB";
    return std::to_string(body) + " B";
}

void row(const std::string &name, const Series &ours, const Series &peer)
{
    // A ratio above 1 means this client was faster. The resident sizes are KiB and are divided
    // down to MiB.
    printf("%-28s %11.0f %11.0f %6.2f   %7.2f %7.2f   %9.1f %9.1f\n", name.c_str(), ours.rate(), peer.rate(),
           ours.rate() / peer.rate(), ours.cost(), peer.cost(), ours.resident() / 1024, peer.resident() / 1024);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    double scale = argc > 1 ? std::strtod(argv[1], nullptr) : 1.0;
    // Written as a negation so that NaN is replaced too, along with zero, negative numbers and
    // text that strtod reads as 0.
    if (!(scale > 0)) scale = 1.0;
    try
    {
        // Declared first, so it is destroyed last, after the connections made below have been
        // closed.
        Node node;
        int port = node.port();
        const std::string ourQueue = "holdvane-bench-ours", peerQueue = "holdvane-bench-peer";
        const std::string ourSource = "holdvane-bench-ours-in", peerSource = "holdvane-bench-peer-in";
        AMQP::Table bounded;
        bounded.set("x-max-length", AMQP::Long(PublishQueueLength));
        {
            // In a block of its own, so the connection is closed before the first fork and no
            // child inherits its socket. The two source queues get no length limit, as the
            // consumers wait for every message put there.
            Ours setup(port);
            setup.fresh(ourQueue, bounded);
            setup.fresh(peerQueue, bounded);
            setup.fresh(ourSource);
            setup.fresh(peerSource);
        }

        printf("%-28s %11s %11s %6s   %-15s   %-19s\n", "median of 3, msg/s", "this", "librabbitmq", "ratio",
               "CPU us/msg", "peak RSS MiB");
        for (size_t body : {size_t(64), size_t(1024), size_t(65536), size_t(1048576)})
            for (uint64_t window : {uint64_t(1), uint64_t(10), uint64_t(100), uint64_t(1000)})
            {
                uint64_t count = publishCount(body, window, scale);
                Series ours, peer;
                for (int round = 0; round < 3; ++round)
                {
                    // The client is made inside the work, so its connection belongs to the child
                    // alone.
                    ours.runs.push_back(isolated(count, [&](std::function<void()> &started) {
                        Ours client(port);
                        return client.publish(ourQueue, count, body, window, started);
                    }));
                    peer.runs.push_back(isolated(count, [&](std::function<void()> &started) {
                        Peer client(port);
                        return client.publish(peerQueue, count, body, window, started);
                    }));
                }
                row("publish " + sizeName(body) + ", " + std::to_string(window) + " open", ours, peer);
            }

        uint64_t consumed = uint64_t(50000 * scale);
        for (uint16_t prefetch : {uint16_t(100), uint16_t(1000)})
            for (uint64_t multiple : {uint64_t(1), uint64_t(prefetch / 4)})
            {
                Series ours, peer;
                std::function<void()> untimed = [] {};
                for (int round = 0; round < 3; ++round)
                {
                    {
                        // Each round takes all the messages out again, so both queues are refilled
                        // before it. The block closes this connection before the forks that
                        // follow.
                        Peer filler(port);
                        filler.publish(ourSource, consumed, 1024, 1000, untimed);
                        filler.publish(peerSource, consumed, 1024, 1000, untimed, 2);
                    }
                    ours.runs.push_back(isolated(consumed, [&](std::function<void()> &started) {
                        Ours client(port);
                        return client.consume(ourSource, consumed, prefetch, multiple, started);
                    }));
                    peer.runs.push_back(isolated(consumed, [&](std::function<void()> &started) {
                        Peer client(port);
                        return client.consume(peerSource, consumed, prefetch, multiple, started);
                    }));
                }
                row("consume 1 KiB, prefetch " + std::to_string(prefetch) +
                        (multiple == 1 ? ", each" : ", multiple/" + std::to_string(multiple)),
                    ours, peer);
            }

        Ours cleanup(port);
        for (const std::string &queue : {ourQueue, peerQueue, ourSource, peerSource}) cleanup.remove(queue);
    }
    catch (const std::exception &error)
    {
        // The objects of the try block are already destroyed here, so a broker that was started
        // has been told to stop.
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
