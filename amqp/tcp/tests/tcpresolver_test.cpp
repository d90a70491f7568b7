// Resolving and connecting off the loop: the connect loop over address lists made by hand,
// the time-out against a listener that takes no more connections, what a connection reports
// when no socket stands, and a worker thread that cannot start. Loopback only.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <system_error>
#include <vector>
#include "amqp/tcp/tcpresolver.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

// A listening socket on 127.0.0.1 with a port of its own.
struct Listener
{
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
        EXPECT_EQ(0, listen(fd, 16));
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    int fd;
    int port;
};

struct Entry
{
    Entry(const char *ip, int port)
    {
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, ip, &address.sin_addr);
        info.ai_family = AF_INET;
        info.ai_socktype = SOCK_STREAM;
        info.ai_addr = reinterpret_cast<sockaddr *>(&address);
        info.ai_addrlen = sizeof address;
    }
    sockaddr_in address{};
    addrinfo info{};
};

int peerPort(int fd)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length);
    return ntohs(peer.sin_port);
}

TEST(TcpResolver, ConnectLoopMovesOnUntilOneStands)
{
    Listener good;
    int refused = closedPort();
    // broadcast without permission fails in connect itself, at once
    Entry broadcast("255.255.255.255", good.port), closed("127.0.0.1", refused), open("127.0.0.1", good.port);

    struct Case
    {
        std::vector<const addrinfo *> list;
        bool stands;
        std::string error; // of the last failure, when none stands
    } cases[] = {
        {{&open.info}, true, ""},
        {{&closed.info, &open.info}, true, ""},
        {{&broadcast.info, &open.info}, true, ""},
        {{&broadcast.info, &closed.info, &open.info}, true, ""},
        {{&closed.info}, false, strerror(ECONNREFUSED)},
        {{&broadcast.info}, false, "at once"},
        {{&closed.info, &broadcast.info}, false, "at once"},
        {{}, false, ""},
    };
    for (const Case &c : cases)
    {
        std::string error;
        int fd = AMQP::TcpResolver::connect(c.list, 1, error);
        if (!c.stands)
        {
            EXPECT_EQ(-1, fd);
            // refused by connect itself: not permitted, or no route, by the machine's network
            if (c.error == "at once")
                EXPECT_TRUE(error == strerror(EACCES) || error == strerror(ENETUNREACH)) << error;
            else
                EXPECT_EQ(c.error, error);
            continue;
        }
        ASSERT_GE(fd, 0) << error;
        EXPECT_EQ(good.port, peerPort(fd));
        EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_NE(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
        int keepalive = 0;
        socklen_t length = sizeof keepalive;
        getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &length);
        EXPECT_EQ(1, keepalive);
        close(fd);
        int accepted = accept(good.fd, nullptr, nullptr);
        EXPECT_GE(accepted, 0);
        close(accepted);
    }
}

// Any time-out in seconds is a wait the system can take, the largest ones included.
TEST(TcpResolver, ConnectWithLargeTimeOuts)
{
    Listener good;
    Entry open("127.0.0.1", good.port);
    for (int timeout : {1, 2147483, 2147484, 1 << 30, INT_MAX})
    {
        std::string error;
        int fd = AMQP::TcpResolver::connect({&open.info}, timeout, error);
        ASSERT_GE(fd, 0) << timeout << " " << error;
        close(fd);
        int accepted = accept(good.fd, nullptr, nullptr);
        EXPECT_GE(accepted, 0);
        close(accepted);
    }
}

TEST(TcpResolver, ConnectTimesOutPerAddress)
{
    FullListener full;
    Entry entry("127.0.0.1", full.port);
    std::string error;
    double start = ev_time();
    int fd = AMQP::TcpResolver::connect({&entry.info, &entry.info}, 1, error);
    double took = ev_time() - start;
    EXPECT_EQ(-1, fd);
    EXPECT_EQ("connection timed out", error);
    // one second for each of the two addresses
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 10.0);
}

// A connection that never gets a socket reports the resolver's text, then onDetached, and
// nothing else; the loop is left without watchers.
TEST(TcpResolver, FailedConnectsReachTheHandler)
{
    int refused = closedPort();
    struct Case
    {
        std::string address;
        std::string error;
    } cases[] = {
        {"amqp://127.0.0.1:" + std::to_string(refused) + "/", strerror(ECONNREFUSED)},
        {"amqp://no-such-host.invalid/", ""}, // the resolver's own text
        {"amqps://127.0.0.1:" + std::to_string(refused) + "/",
         "Secure connection cannot be established: libssl.so cannot be loaded"},
    };
    for (const Case &c : cases)
    {
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, AMQP::Address(c.address.c_str(), c.address.size()));
        EXPECT_FALSE(connection.closed());
        EXPECT_TRUE(loop.runOut(20)) << c.address;
        ASSERT_EQ(3u, recorder.events.size()) << recorder.joined();
        EXPECT_EQ("attached", recorder.events[0]);
        if (c.error.empty())
        {
            EXPECT_EQ(0u, recorder.events[1].find("error:")) << recorder.events[1];
            EXPECT_GT(recorder.events[1].size(), 6u);
        }
        else
        {
            EXPECT_EQ("error:" + c.error, recorder.events[1]);
        }
        EXPECT_EQ("detached", recorder.events[2]);
        EXPECT_TRUE(connection.closed());
        EXPECT_EQ(-1, connection.fileno());
    }
}

// The socket the worker made stays its own until the loop has joined it: the connection shows
// no descriptor before the hand-back, whatever the worker has done already.
TEST(TcpResolver, NoSocketIsShownBeforeTheHandBack)
{
    Listener listener;
    Loop loop;
    Recorder recorder(loop);
    std::string text = "amqp://127.0.0.1:" + std::to_string(listener.port) + "/";
    AMQP::TcpConnection connection(&recorder, AMQP::Address(text.c_str(), text.size()));
    // the worker has connected once the listener can accept
    int accepted = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    usleep(100 * 1000);
    EXPECT_EQ(-1, connection.fileno());
    // the bytes sent meanwhile wait in the resolver: the protocol header
    EXPECT_EQ(8u, connection.queued());
    ASSERT_TRUE(loop.runUntil([&] { return recorder.has("connected"); }, 10));
    EXPECT_NE(-1, connection.fileno());
    EXPECT_NE(0, fcntl(connection.fileno(), F_GETFD) & FD_CLOEXEC);
    char header[8];
    ASSERT_TRUE(loop.runUntil([&] { return recv(accepted, header, 8, MSG_PEEK | MSG_DONTWAIT) == 8; }, 10));
    EXPECT_EQ(std::string("AMQP\0\0\x09\x01", 8), std::string(header, 8));
    close(accepted);
}

// close(true) inside onConnected, while the hand-back still runs: the state made for the
// socket goes at once, each end is reported once, and the connection may be destroyed inside
// any of those reports.
TEST(TcpResolver, ImmediateCloseInsideOnConnected)
{
    const std::string premature = "error:connection prematurely closed by client";
    struct Case
    {
        std::string destroyOn;
        std::vector<std::string> events; // after "attached", "connected"
    } cases[] = {
        {"", {premature, "lost", "detached"}},
        // the destructor's own onDetached closes the list
        {"error", {premature, "detached"}},
        {"lost", {premature, "lost", "detached"}},
        {"detached", {premature, "lost", "detached"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.destroyOn);
        Listener listener;
        Loop loop;
        Recorder recorder(loop);
        std::unique_ptr<AMQP::TcpConnection> connection;
        recorder.owner = &connection;
        recorder.destroyOn = c.destroyOn;
        recorder.hook = [](AMQP::TcpConnection *c, const std::string &event) {
            if (event == "connected") c->close(true);
        };
        std::string text = "amqp://127.0.0.1:" + std::to_string(listener.port) + "/";
        connection = std::make_unique<AMQP::TcpConnection>(&recorder, AMQP::Address(text.c_str(), text.size()));
        EXPECT_TRUE(loop.runOut(10)) << recorder.joined();
        std::vector<std::string> expected{"attached", "connected"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(expected, recorder.events) << recorder.joined();
        EXPECT_EQ(c.destroyOn.empty(), connection != nullptr);
        if (connection)
        {
            EXPECT_TRUE(connection->closed());
            EXPECT_EQ(-1, connection->fileno());
        }
    }
}

// Destroying a connection while it resolves waits for the worker, stops the pipe's watcher
// and takes its record (timer included) off the handler.
TEST(TcpResolver, DestroyedWhileResolving)
{
    FullListener full;
    struct Case
    {
        std::string query;
        double least; // the worker's time-out that the destructor waits for
    } cases[] = {{"connectTimeout=1", 0.9}, {"connectTimeout=0", 0.9}, {"connectTimeout=-5", 0.9}};
    for (const Case &c : cases)
    {
        Loop loop;
        Recorder recorder(loop);
        EXPECT_FALSE(ev_run(loop.get(), EVRUN_NOWAIT));
        double start = ev_time();
        {
            std::string text = "amqp://127.0.0.1:" + std::to_string(full.port) + "/?" + c.query;
            AMQP::TcpConnection connection(&recorder, AMQP::Address(text.c_str(), text.size()));
            // the pipe's watcher keeps the loop alive while resolving
            EXPECT_TRUE(ev_run(loop.get(), EVRUN_NOWAIT));
        }
        double took = ev_time() - start;
        EXPECT_GE(took, c.least) << c.query;
        EXPECT_LT(took, 5.0) << c.query;
        EXPECT_FALSE(ev_run(loop.get(), EVRUN_NOWAIT));
        EXPECT_EQ((std::vector<std::string>{"attached", "detached"}), recorder.events) << recorder.joined();
        EXPECT_TRUE(loop.runOut(1));
    }
}

// While it lives, no thread can start in this process: every new thread asks for a stack larger
// than the address space.
class NoThreads
{
public:
    NoThreads()
    {
        pthread_getattr_default_np(&_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 50);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoThreads()
    {
        pthread_setattr_default_np(&_saved);
        pthread_attr_destroy(&_saved);
    }
    NoThreads(const NoThreads &) = delete;
    NoThreads &operator=(const NoThreads &) = delete;

private:
    pthread_attr_t _saved;
};

// A worker that cannot start fails the construction and leaves nothing with the handler: no
// watcher on the closed pipe, no timer, no record of a connection that never was, also when
// the next connection's pipe gets the same descriptors (AddressSanitizer).
TEST(TcpResolver, WorkerThatCannotStart)
{
    Loop loop;
    Recorder recorder(loop);
    int refused = closedPort();
    std::string text = "amqp://127.0.0.1:" + std::to_string(refused) + "/";
    AMQP::Address address(text.c_str(), text.size());
    {
        NoThreads none;
        EXPECT_THROW(std::make_unique<AMQP::TcpConnection>(&recorder, address), std::system_error);
    }
    EXPECT_EQ(std::vector<std::string>{}, recorder.events);
    EXPECT_FALSE(ev_run(loop.get(), EVRUN_NOWAIT)) << "a watcher was left behind";
    EXPECT_EQ(0, ev_pending_count(loop.get()));

    // the next connection works as usual
    AMQP::TcpConnection connection(&recorder, address);
    EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
    EXPECT_EQ((std::vector<std::string>{"attached", "error:" + std::string(strerror(ECONNREFUSED)), "detached"}),
              recorder.events);
    EXPECT_TRUE(loop.runOut(1));
}

} // namespace
