#pragma once
// Publishes the records that the reviver takes out of the store, on a connection of its own
// whose one channel is in confirm mode, and tells how many more publishes it can take
// without passing the bound on unconfirmed ones. Collects which records the broker confirmed
// and which it did not, for the store to settle. Reviver thread only, but for the atomic
// counters, which any thread may read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "amqp/tagring.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tcpconnection.h"
#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"

class Options;
class Restored;

class Publisher : public AMQP::LibEvHandler, private Kestrow::Event::TimerHandler
{
public:
    class Parent
    {
    public:
        // Room for capacity more publishes opened up where there was none.
        virtual void onReady(Publisher *publisher, unsigned long capacity) = 0;

    protected:
        ~Parent() = default;
    };

    // Connects to "rabbitmq-address" on loop (not owned), from the thread that owns the loop
    // before the reviver thread runs. Throws the address's or the connection's runtime error, and
    // one naming the option when "rabbitmq-throttle" is below 1 or the batch size above it.
    Publisher(struct ev_loop *loop, const Options &options, Parent *parent);
    ~Publisher() override;

    // How many records a pass may publish now: 0 until the channel is in confirm mode, while
    // blocked, closing or with output waiting, and when less than the batch size is free.
    uint64_t capacity() const;

    // Publishes record by the forward rule; returns the connection's unsent bytes. A publish
    // the channel refuses is released at once.
    uint64_t publish(const Restored &record);

    // Holds the publishes from now on back until flush(), which writes them together: one
    // write for a whole pass.
    void gather();
    void flush();

    // The orderly end: waits a bounded time for outstanding confirmations, then closes the
    // connection; the reviver's loop ends when the connection has gone.
    void stop();

    // Hands over the keys of records confirmed (to remove) and released (to load again) since
    // the last call.
    void take(std::vector<std::string> &confirmed, std::vector<std::string> &released);

    uint64_t published() const { return _published.load(std::memory_order_relaxed); }
    uint64_t confirmed() const { return _confirmed.load(std::memory_order_relaxed); }
    size_t unconfirmed() const { return _unconfirmed.size(); }
    // The connection's output not yet written.
    uint64_t queued() const { return _connection->queued(); }

    // The connection's events, on the reviver thread.
    void onError(AMQP::TcpConnection *connection, const char *message) override;
    void onBlocked(AMQP::TcpConnection *connection, const char *reason) override;
    void onUnblocked(AMQP::TcpConnection *connection) override;
    void monitor(AMQP::TcpConnection *connection, int fd, int events) override;
    void onDetached(AMQP::TcpConnection *connection) override;

private:
    // capacity, whatever output waits
    uint64_t room() const;
    void kick();
    void onExpired(Kestrow::Event::TimerWatcher *timer) override;
    void onExpired() override;
    void settle(uint64_t tag, bool multiple, std::vector<std::string> &into);
    void fail(const char *message);
    void close();

    struct ev_loop *_evloop; // not owned: the reviver's
    // read before the connection is made: limits that would keep the reviver from publishing stop the start
    uint64_t _throttle;
    uint64_t _batch;
    uint64_t _queued = 0;
    std::unique_ptr<AMQP::TcpConnection> _connection;
    std::unique_ptr<AMQP::TcpChannel> _channel;
    bool _blocked = false;
    bool _ready = false;    // the channel is in confirm mode
    bool _stopping = false; // stop was called
    bool _failed = false;   // the connection or the channel failed
    bool _closeRequested = false;
    uint64_t _tag = 0;
    bool _usereplyto;
    // delivery tag to the key of the record published under it
    AMQP::TagRing<std::string> _unconfirmed;
    std::vector<std::string> _confirmedKeys;
    std::vector<std::string> _releasedKeys;
    const std::string &_exchange;
    const std::string &_routingkey;
    std::atomic<uint64_t> _published{0};
    std::atomic<uint64_t> _confirmed{0};
    Parent *_parent; // not owned
    // bounds the wait for confirmations, then the close, once stop was called
    Kestrow::Event::TimerWatcher _deadline;
    // a pass once the confirmations of one read have opened room
    Kestrow::Event::TimerWatcher _kick;
};
