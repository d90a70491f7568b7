#pragma once
// Consumes one queue over a channel of its own, counts what it receives and settles, and
// reports to a handler. Knows how to start, pause, resume and stop consuming. Main loop only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include "amqp/table.h"
#include "amqp/tcp/tcpchannel.h"
#include "service/rabbit/endpoint.h"

namespace AMQP
{
class Message;
class TcpConnection;
} // namespace AMQP

namespace Kestrow
{
namespace Rabbit
{

class Consumer
{
public:
    enum State : int32_t
    {
        idle = 0,
        starting = 1,
        declaring = 2,
        consuming = 3,
        pausing = 4,
        stopping = 5,
    };

    // What the consumer reports; every call comes from the main loop.
    class Handler
    {
    public:
        // The broker registered the consumer on queue.
        virtual void onStarted(Consumer *consumer, std::string_view queue)
        {
            (void)consumer;
            (void)queue;
        }
        // A delivery to acknowledge or reject through the consumer.
        virtual void onReceived(Consumer *consumer, const AMQP::Message &message, uint64_t deliveryTag,
                                bool redelivered) = 0;
        // A pause is complete: the broker sends nothing more until resume.
        virtual void onPaused(Consumer *consumer) { (void)consumer; }
        // The orderly stop is complete: the channel has closed.
        virtual void onStopped(Consumer *consumer) = 0;
        // The channel failed, or the broker cancelled the consumer.
        virtual void onError(Consumer *consumer, const char *message) = 0;
    };

    // Opens the channel on connection; handler is not owned. Throws the channel's runtime error
    // when the connection cannot open one.
    Consumer(AMQP::TcpConnection *connection, Handler *handler);
    // The same, with basic.qos of prefetch (cut to 16 bits) for this channel.
    Consumer(AMQP::TcpConnection *connection, unsigned long prefetch, Handler *handler);
    // The same, then consumes what endpoint names; paused: starts idle (a named queue is not
    // consumed until start or resume).
    Consumer(AMQP::TcpConnection *connection, const Endpoint &endpoint, unsigned long prefetch, Handler *handler,
             bool paused);
    Consumer(AMQP::TcpConnection *connection, const Endpoint &endpoint, Handler *handler, bool paused);
    // The same for a queue name taken whole, whatever it contains.
    Consumer(AMQP::TcpConnection *connection, std::string_view queue, unsigned long prefetch, Handler *handler,
             bool paused);
    Consumer(AMQP::TcpConnection *connection, std::string_view queue, Handler *handler, bool paused);

    Consumer(const Consumer &) = delete;
    Consumer &operator=(const Consumer &) = delete;
    // Closes the channel when it is still usable; nothing reaches the handler afterwards.
    virtual ~Consumer();

    void consume(std::string_view queue);
    void consume(const Endpoint &endpoint);
    void consume();

    void qos(unsigned long prefetch);

    // Each returns whether it changed anything.
    bool start();
    bool stop();
    bool pause();
    bool resume();

    // Settles one delivery; after the last one of a stop, the channel closes.
    void ack(uint64_t deliveryTag);
    void reject(uint64_t deliveryTag);

    // Sets the "x-priority" consume argument, used from the next basic.consume on.
    void setPriority(uint64_t priority);

    State state() const { return _state; }
    const std::string &queue() const { return _queue; }
    const std::string &tag() const { return _tag; }
    uint64_t inflight() const { return _inflight; }
    uint64_t consumed() const { return _consumed; }
    uint64_t rejected() const { return _rejected; }
    uint64_t acked() const { return _acked; }
    uint64_t bytes() const { return _bytes; }

    // The connection this consumer's channel runs on.
    AMQP::TcpChannel &channel() { return *_channel; }

private:
    void onStarted(const std::string &tag);
    void onReceived(const AMQP::Message &message, uint64_t deliveryTag, bool redelivered);
    void onCancelled();
    void cancel();
    void proceed();
    void close();
    // closes the channel once a stop has nothing left in flight and no consumer registered
    void settled();

    std::unique_ptr<AMQP::TcpChannel> _channel;
    Handler *_handler; // not owned
    uint64_t _inflight = 0;
    uint64_t _consumed = 0;
    uint64_t _rejected = 0;
    uint64_t _acked = 0;
    uint64_t _bytes = 0;
    std::string _queue;
    std::string _tag;
    State _state = consuming;
    AMQP::Table _arguments;
    bool _consumePending = false;
    bool _cancelPending = false;
    bool _closing = false;
    // the consumer's callbacks hold this, so that none runs after the destructor
    std::shared_ptr<Consumer *> _self;
};

} // namespace Rabbit
} // namespace Kestrow
