#pragma once
// The service: consumes the queue, drops expired messages, forwards due ones at once with a
// confirmed publish, buffers the rest and stores them in batches, lets the reviver publish
// them when due, and stops in order with the chosen shutdown mode. Main thread only.
//
// A delivery is acknowledged only once its message is stored or its publish confirmed, and a
// stored record leaves the store only once the broker has confirmed its publish.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>
#include "amqp/reliable.h"
#include "amqp/tagger.h"
#include "amqp/tcp/tcpchannel.h"
#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "httpd/server/handler.h"
#include "httpd/server/server.h"
#include "service/record/buffer.h"
#include "service/rabbit/appconsumer.h"
#include "service/reviver.h"
#include "service/storage.h"

namespace AMQP
{
class Envelope;
}
class Options;
class Restored;

class Application : public Kestrow::Rabbit::App::Consumer,
                    public Kestrow::Httpd::Handler,
                    public Kestrow::Event::TimerHandler,
                    public Reviver::Parent
{
public:
    // Builds every part and starts connecting; throws a runtime error with the message to show
    // when the address, the storage, the reviver or the listener cannot be made.
    explicit Application(const Options &options);
    ~Application() override;

    // The consumer connection has gone: what the broker confirmed of a dump leaves the store, then the loop ends.
    void onDetached(AMQP::TcpConnection *connection) override;

    // The consumer connection's blocks: nothing is forwarded while the broker blocks it.
    void onBlocked(AMQP::TcpConnection *connection, const char *reason) override;
    void onUnblocked(AMQP::TcpConnection *connection) override;

    // A stop signal: cancel the consumer and flush.
    using Kestrow::Rabbit::App::Consumer::onExit;
    void onExit(int signal, unsigned long count) override;

    // The consumer's channel has closed: the shutdown mode runs, then the connection closes.
    void onStopped(Kestrow::Rabbit::Consumer *consumer) override;
    using Kestrow::Rabbit::App::Consumer::onError;

    // One delivery: dropped, forwarded, or buffered.
    void onReceived(Kestrow::Rabbit::Consumer *consumer, const AMQP::Message &message, uint64_t deliveryTag,
                    bool redelivered) override;

    // A GET request: the status page, "/first", "/last" or "/metrics". Collects no body.
    Kestrow::Httpd::Collector *onFetch(Kestrow::Httpd::Connection *connection,
                                       const Kestrow::Httpd::Header &header) override;

    // The reviver published count records; after its stop, it has finished.
    void onRevived(Reviver *reviver, unsigned long count) override;
    void onFinished(Reviver *reviver) override;

    // Counters of the status page and the metrics.
    uint64_t published() const { return _published; }
    uint64_t stored() const { return _stored; }
    const Buffer &buffer() const { return _buffer; }
    Storage &storage() { return _storage; }
    const Reviver *reviver() const { return _reviver.get(); }

private:
    using Kestrow::Event::TimerHandler::onExpired;
    void onExpired(Kestrow::Event::TimerWatcher *timer) override;
    // the flush timer
    void onExpired() override;

    // message handling
    void forward(const std::string &routingKey, const AMQP::Envelope &envelope, uint64_t deliveryTag);
    void forward(const std::string &exchange, const std::string &routingKey, const AMQP::Envelope &envelope,
                 uint64_t deliveryTag);
    void forward();
    bool flush();
    void timeout(int64_t seconds);
    void pause();
    void resume(const std::string &why);
    int64_t resumeDelay() const;

    // the HTTP interface
    struct Inquiry;
    void onStatus(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header);
    void onFirst(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header);
    void onLast(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header);
    void onMetrics(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header);
    void view(Kestrow::Httpd::Connection *connection, const Kestrow::Httpd::Header &header,
              const Kestrow::JSON::Value &value);
    // asks the broker how many messages wait in the queue; answers when it says, or without the count
    void inquire(const std::shared_ptr<Inquiry> &inquiry);
    // with the broker's count when it gave one; alone: the storage's figures only
    void answer(Inquiry &inquiry, const uint32_t *messages, bool alone = false);
    void respond(Inquiry &inquiry, const Kestrow::JSON::Value &value);
    void forget(Inquiry &inquiry);
    // answers those that waited too long
    void expire();
    void listen();

    // stopping
    void stopping();
    void giveBack();
    void giveBackToQueue(const std::string &queue);
    // whether this process may hand the store out: not while another process revives it; logs when not
    bool mayDump();
    void dump(const std::string &exchange, bool forwardRule);
    void publish(const std::string &exchange, const std::string &routingKey, const AMQP::Envelope &envelope,
                 const std::string &key);
    void shutdown();
    void drained();
    void drainUnblocked();
    void closed();
    void settle();

    const Options &_options;
    AMQP::TcpChannel _channel;
    AMQP::Reliable<AMQP::Tagger> _publisher;
    bool _blocked = false;
    uint64_t _published = 0;
    uint64_t _stored = 0;
    uint64_t _loaded = 0;
    Buffer _buffer;
    Kestrow::Event::TimerWatcher _timer;
    Storage _storage;
    bool _usereplyto;
    std::unique_ptr<Reviver> _reviver;
    Kestrow::Httpd::Server _server;

    // status and metrics answers waiting for the broker, and the timer that bounds their wait
    std::list<std::shared_ptr<Inquiry>> _inquiries;
    Kestrow::Event::TimerWatcher _inquirer;

    // a consumer paused by a short store resumes after "timeout" seconds at the latest
    Kestrow::Event::TimerWatcher _resumer;
    // bounds the wait for the confirmations of a dump
    Kestrow::Event::TimerWatcher _drainer;
    // the bound passed while the broker blocked the connection: the wait goes on until it unblocks
    bool _drainBlocked = false;
    // the stop has reached the shutdown mode; from here on channel errors end nothing more
    bool _shutdown = false;
    std::string _mode;
    bool _closing = false;
    bool _closed = false;
    // keys of dumped records the broker confirmed or did not
    std::vector<std::string> _confirmed;
    std::vector<std::string> _released;
};
