#pragma once
// What the transport's tests share: a libev loop of their own, a handler that records every
// event of its connections (and can destroy a connection inside any of them), and the private
// broker nodes they talk to.
#include <gtest/gtest.h>
#include <ev.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "amqp/address.h"
#include "amqp/login.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpconnection.h"

namespace holdvane_tcp_test
{

// A loop of the test's own, run with a time limit so that no test hangs.
class Loop
{
public:
    Loop() : _loop(ev_loop_new(EVFLAG_AUTO)) {}
    ~Loop() { ev_loop_destroy(_loop); }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    struct ev_loop *get() const { return _loop; }

    // Runs until done() holds, the loop runs out of watchers, or seconds passed; true when
    // done() holds. What a callback throws passes on, and the loop stays usable.
    bool runUntil(const std::function<bool()> &done, double seconds)
    {
        double end = ev_time() + seconds;
        while (!done() && ev_time() < end)
        {
            Tick tick(_loop);
            ev_run(_loop, EVRUN_ONCE);
        }
        return done();
    }

    // Runs until nothing keeps the loop alive; false when that took more than seconds.
    bool runOut(double seconds)
    {
        ev_timer limit;
        ev_timer_init(
            &limit, [](struct ev_loop *loop, ev_timer *, int) { ev_break(loop, EVBREAK_ALL); }, seconds, 0.0);
        ev_timer_start(_loop, &limit);
        // the limit itself must not keep the loop running
        ev_unref(_loop);
        ev_run(_loop, 0);
        bool active = ev_is_active(&limit);
        if (active)
        {
            ev_ref(_loop);
            ev_timer_stop(_loop, &limit);
        }
        return active;
    }

private:
    // wakes the loop now and then, so that done() is asked again
    class Tick
    {
    public:
        explicit Tick(struct ev_loop *loop) : _loop(loop)
        {
            ev_timer_init(
                &_timer, [](struct ev_loop *, ev_timer *, int) {}, 0.05, 0.0);
            ev_timer_start(_loop, &_timer);
        }
        ~Tick() { ev_timer_stop(_loop, &_timer); }
        Tick(const Tick &) = delete;
        Tick &operator=(const Tick &) = delete;

    private:
        struct ev_loop *_loop;
        ev_timer _timer;
    };

    struct ev_loop *_loop;
};

// Records the events of its connections as text ("ready", "error:TEXT", ...), in order.
// destroyOn names an event inside which the connection is deleted (through owner).
class Recorder : public AMQP::LibEvHandler
{
public:
    explicit Recorder(Loop &loop) : LibEvHandler(loop.get()) {}

    std::vector<std::string> events;
    std::string destroyOn;
    std::unique_ptr<AMQP::TcpConnection> *owner = nullptr;
    std::function<void(AMQP::TcpConnection *, const std::string &)> hook;
    unsigned short heartbeat = 0xffff; // the answer to a proposal; 0xffff: accept it

    bool has(const std::string &event) const
    {
        for (auto &e : events)
            if (e == event) return true;
        return false;
    }
    size_t count(const std::string &event) const
    {
        size_t n = 0;
        for (auto &e : events)
            if (e == event) ++n;
        return n;
    }
    std::string joined() const
    {
        std::string all;
        for (auto &e : events) all += (all.empty() ? "" : " | ") + e;
        return all;
    }

    bool securing = true; // the answers to onSecuring and onSecured
    bool secured = true;

    void onAttached(AMQP::TcpConnection *c) override { record(c, "attached"); }
    void onConnected(AMQP::TcpConnection *c) override { record(c, "connected"); }
    bool onSecuring(AMQP::TcpConnection *c, ssl_st *) override
    {
        record(c, "securing");
        return securing;
    }
    bool onSecured(AMQP::TcpConnection *c, const ssl_st *) override
    {
        record(c, "secured");
        return secured;
    }
    void onProperties(AMQP::TcpConnection *c, const AMQP::Table &, AMQP::Table &) override { record(c, "properties"); }
    void onReady(AMQP::TcpConnection *c) override { record(c, "ready"); }
    void onHeartbeat(AMQP::TcpConnection *c) override { record(c, "heartbeat"); }
    void onError(AMQP::TcpConnection *c, const char *message) override { record(c, std::string("error:") + message); }
    void onClosed(AMQP::TcpConnection *c) override { record(c, "closed"); }
    void onBlocked(AMQP::TcpConnection *c, const char *reason) override { record(c, std::string("blocked:") + reason); }
    void onUnblocked(AMQP::TcpConnection *c) override { record(c, "unblocked"); }
    void onLost(AMQP::TcpConnection *c) override { record(c, "lost"); }
    void onDetached(AMQP::TcpConnection *c) override
    {
        LibEvHandler::onDetached(c);
        // from the connection's destructor: only recorded
        if (owner != nullptr && owner->get() != c)
        {
            events.push_back("detached");
            return;
        }
        record(c, "detached");
    }
    unsigned short onNegotiate(AMQP::TcpConnection *c, unsigned short interval) override
    {
        unsigned short answer = heartbeat == 0xffff ? interval : heartbeat;
        record(c, "negotiate:" + std::to_string(interval));
        // a connection destroyed just now gets no heartbeat schedule
        if (owner != nullptr && owner->get() == nullptr) return answer;
        return LibEvHandler::onNegotiate(c, answer);
    }

private:
    void record(AMQP::TcpConnection *c, const std::string &event)
    {
        events.push_back(event);
        if (hook) hook(c, event);
        std::string name = event.substr(0, event.find(':'));
        if (!destroyOn.empty() && name == destroyOn && owner != nullptr && owner->get() == c) owner->reset();
    }
};
// Octets of the wire format, for peers that speak the broker's side by hand.
inline std::string u8(uint8_t v)
{
    return std::string(1, char(v));
}
inline std::string u16(uint16_t v)
{
    return u8(uint8_t(v >> 8)) + u8(uint8_t(v));
}
inline std::string u32(uint32_t v)
{
    return u16(uint16_t(v >> 16)) + u16(uint16_t(v));
}
inline std::string frame(uint8_t type, const std::string &payload)
{
    return u8(type) + u16(0) + u32(uint32_t(payload.size())) + payload + u8(0xCE);
}
inline std::string method(uint16_t klass, uint16_t id, const std::string &arguments)
{
    return frame(1, u16(klass) + u16(id) + arguments);
}

// Writes all of data, giving up once the other side has gone.
inline void writeAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size())
    {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// A listening socket on a free loopback port, which port is set to; receiveBuffer, when not 0,
// is the accepted sockets' receive buffer.
inline int listenOnLoopback(int &port, int receiveBuffer = 0)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer != 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// The broker's side of the handshake: start, tune with frameMax and no heartbeats, open-ok.
inline void openByHand(int fd, uint32_t frameMax)
{
    std::string start = u8(0) + u8(9) + u32(0) + u32(5) + "PLAIN" + u32(5) + "en_US";
    writeAll(fd, method(10, 10, start));
    writeAll(fd, method(10, 30, u16(0) + u32(frameMax) + u16(0)));
    writeAll(fd, method(10, 41, u8(0)));
}

// The address of a node on 127.0.0.1 with the given login ("" for the default one).
inline AMQP::Address address(int port, const std::string &login = "", const std::string &query = "")
{
    std::string text = "amqp://" + (login.empty() ? "" : login + "@") + "127.0.0.1:" + std::to_string(port) + "/" +
                       (query.empty() ? "" : "?" + query);
    return AMQP::Address(text.c_str(), text.size());
}

// The "amqps://" address of a node at host:port with the default login.
inline AMQP::Address secureAddress(int port, const std::string &host = "localhost", const std::string &query = "")
{
    std::string text = "amqps://" + host + ":" + std::to_string(port) + "/" + (query.empty() ? "" : "?" + query);
    return AMQP::Address(text.c_str(), text.size());
}

// A port on 127.0.0.1 where nothing listens (one the system just handed out and took back).
inline int closedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A listener on 127.0.0.1 whose queue is full: connects to it neither stand nor fail until
// their time-out.
class FullListener
{
public:
    FullListener()
    {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // backlog 0: the queue takes one connection, later handshakes go unanswered
        listen(_fd, 0);
        socklen_t length = sizeof address;
        getsockname(_fd, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        std::vector<pollfd> entries;
        for (int i = 0; i < 4; ++i)
        {
            int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            _fillers.push_back(filler);
            entries.push_back(pollfd{filler, POLLOUT, 0});
        }
        // the queue is full once a filler stands; on a busy machine that may take a while
        EXPECT_GT(poll(entries.data(), entries.size(), 10000), 0) << "no filler connection stands";
    }
    ~FullListener()
    {
        for (int filler : _fillers) close(filler);
        close(_fd);
    }
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    int port;

private:
    int _fd;
    std::vector<int> _fillers;
};

// Runs the node script with arguments; returns its exit status.
inline int nodeScript(const std::string &arguments)
{
    std::string command = std::string(HOLDVANE_TEST_BROKER_SCRIPT) + " " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// rabbitmqctl against node name.
inline int ctl(const std::string &node, const std::string &arguments)
{
    return nodeScript("ctl " + std::string(HOLDVANE_TEST_BROKER_DIR) + " " + node + " " + arguments);
}

// The pid of node name's broker process, or 0.
inline int brokerPid(const std::string &node)
{
    std::string path = std::string(HOLDVANE_TEST_BROKER_DIR) + "/" + node + "/pid";
    FILE *file = fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    int pid = 0;
    if (fscanf(file, "%d", &pid) != 1) pid = 0;
    fclose(file);
    return pid;
}

// Names unique to this process, for queues and exchanges on a shared node.
inline std::string unique(const std::string &name)
{
    return "amqp-tcp-test-" + name + "-" + std::to_string(getpid());
}

} // namespace holdvane_tcp_test
