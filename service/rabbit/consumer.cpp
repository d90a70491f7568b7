/*
 * Drives one channel as a state machine: pause, resume and stop record the wanted state, and the
 * broker's confirmations carry it on. The end of a queue declaration and a confirmed cancel both
 * lead to proceed(), which acts on the state as it stands then, so the latest request wins. The
 * tag and the pending flags tell whether a consumer is registered, being registered or being
 * cancelled. A stop ends in settled(), which relies on the in-flight count kept by onReceived(),
 * ack() and reject().
 */
#include "service/rabbit/consumer.h"
#include "amqp/deferredcancel.h"
#include "amqp/deferredconsumer.h"
#include "amqp/deferredqueue.h"
#include "amqp/message.h"
#include "amqp/numericfield.h"

namespace Kestrow
{
namespace Rabbit
{

Consumer::Consumer(AMQP::TcpConnection *connection, Handler *handler)
    : _channel(std::make_unique<AMQP::TcpChannel>(connection)), _handler(handler),
      _self(std::make_shared<Consumer *>(this))
{
    // Callbacks hold only a weak reference to the cell with this pointer, so they do not keep it
    // alive; each must lock it and find it non-null before touching the consumer.
    std::weak_ptr<Consumer *> self = _self;
    _channel->onError([self](const char *message) {
        auto consumer = self.lock();
        if (consumer && *consumer) (*consumer)->_handler->onError(*consumer, message);
    });
}

Consumer::Consumer(AMQP::TcpConnection *connection, unsigned long prefetch, Handler *handler)
    : Consumer(connection, handler)
{
    // Comes before any consume, since RabbitMQ applies a per-consumer prefetch only to consumers
    // registered after it.
    qos(prefetch);
}

Consumer::Consumer(AMQP::TcpConnection *connection, const Endpoint &endpoint, unsigned long prefetch, Handler *handler,
                   bool paused)
    : Consumer(connection, prefetch, handler)
{
    // Must precede consume(): for a plain name, idle makes it store the queue and send nothing
    // until start() or resume(). Any other endpoint replaces idle with declaring.
    if (paused) _state = idle;
    consume(endpoint);
}

Consumer::Consumer(AMQP::TcpConnection *connection, const Endpoint &endpoint, Handler *handler, bool paused)
    : Consumer(connection, handler)
{
    if (paused) _state = idle;
    consume(endpoint);
}

Consumer::Consumer(AMQP::TcpConnection *connection, std::string_view queue, unsigned long prefetch, Handler *handler,
                   bool paused)
    : Consumer(connection, prefetch, handler)
{
    if (paused) _state = idle;
    consume(queue);
}

Consumer::Consumer(AMQP::TcpConnection *connection, std::string_view queue, Handler *handler, bool paused)
    : Consumer(connection, handler)
{
    if (paused) _state = idle;
    consume(queue);
}

Consumer::~Consumer()
{
    // callbacks still held by the connection must find nobody
    *_self = nullptr;
    _channel->onError(nullptr);
}

void Consumer::consume(std::string_view queue)
{
    // An empty endpoint is not plain, so this ends in a broker-named queue without a binding
    // instead of recursing.
    if (queue.empty()) return consume(Endpoint(std::string()));
    _queue = std::string(queue);
    consume();
}

void Consumer::consume(const Endpoint &endpoint)
{
    if (endpoint.plain()) return consume(std::string_view(endpoint.text()));

    // a queue of our own, named by the broker, bound to the endpoint's exchange when it names one
    _state = declaring;
    std::weak_ptr<Consumer *> self = _self;
    std::string exchange = endpoint.exchange();
    std::string routingKey = endpoint.routingKey();
    // "ex:rk" binds the new queue to exchange "ex" with routing key "rk"; an empty text has no
    // colon and binds nothing.
    bool bind = endpoint.colon() != std::string::npos;
    _channel->declareQueue("", AMQP::exclusive | AMQP::autodelete)
        .onSuccess([self, exchange, routingKey, bind](const std::string &name, uint32_t, uint32_t) {
            auto consumer = self.lock();
            if (!consumer || !*consumer) return;
            Consumer *that = *consumer;
            that->_queue = name;
            if (bind) that->_channel->bindQueue(exchange, name, routingKey);
            that->proceed();
        });
}

void Consumer::consume()
{
    // one basic.consume at a time: a second one would register a consumer nobody cancels
    if (_state == idle || _consumePending || !_tag.empty()) return;
    _consumePending = true;

    std::weak_ptr<Consumer *> self = _self;
    _channel->consume(_queue, "", 0, _arguments)
        .onSuccess([self](const std::string &tag) {
            auto consumer = self.lock();
            if (consumer && *consumer) (*consumer)->onStarted(tag);
        })
        .onMessage([self](const AMQP::Message &message, uint64_t deliveryTag, bool redelivered) {
            auto consumer = self.lock();
            if (consumer && *consumer) (*consumer)->onReceived(message, deliveryTag, redelivered);
        })
        .onCancelled([self](const std::string &) {
            auto consumer = self.lock();
            if (!consumer || !*consumer) return;
            Consumer *that = *consumer;
            // The broker has already dropped this tag, so a later stop() must not try to cancel
            // it.
            that->_tag.clear();
            // the queue went away or the broker gave up on us: nothing more will arrive
            that->_handler->onError(that, "the broker cancelled the consumer");
        });
}

void Consumer::qos(unsigned long prefetch)
{
    // The cast keeps the low 16 bits: 65546 becomes 10.
    _channel->setQos(static_cast<uint16_t>(prefetch), false);
}

bool Consumer::start()
{
    if (_state != idle) return false;
    _state = starting;
    consume();
    return true;
}

bool Consumer::stop()
{
    if (_state == stopping) return false;
    // Final: start(), pause() and resume() all refuse once this state is set. If a declaration or
    // a consume is still under way, nothing is sent here and its confirmation continues the stop.
    _state = stopping;
    if (!_tag.empty())
        cancel();
    else if (!_queue.empty() && !_consumePending)
        settled();
    return true;
}

bool Consumer::pause()
{
    if (_state == idle || _state == pausing || _state == stopping) return false;
    _state = pausing;
    // with a consume under way, its confirmation cancels; while declaring, the declaration's end pauses
    if (!_tag.empty())
        cancel();
    else if (!_consumePending && !_queue.empty())
        _handler->onPaused(this);
    return true;
}

bool Consumer::resume()
{
    if (_state != idle && _state != pausing) return false;
    // If the pause's cancel is still unconfirmed, the tag is set and only the state changes;
    // onCancelled() then consumes again. If a consume is pending, its confirmation simply finds
    // the pause withdrawn.
    _state = starting;
    if (_tag.empty() && !_queue.empty()) consume();
    return true;
}

void Consumer::ack(uint64_t deliveryTag)
{
    ++_acked;
    // Each delivery must be settled exactly once, by ack() or reject(): the count is unsigned, and
    // a stop waits for it to reach exactly 0.
    --_inflight;
    _channel->ack(deliveryTag);
    settled();
}

void Consumer::reject(uint64_t deliveryTag)
{
    ++_rejected;
    --_inflight;
    // The message goes back to the queue rather than being dropped.
    _channel->reject(deliveryTag, AMQP::requeue);
    settled();
}

void Consumer::setPriority(uint64_t priority)
{
    _arguments.set("x-priority", AMQP::ULongLong(priority));
}

void Consumer::onStarted(const std::string &tag)
{
    _consumePending = false;
    // Only starting moves on; a pause or stop requested while the consume was pending keeps its
    // state and is acted on below.
    if (_state == starting) _state = consuming;
    _handler->onStarted(this, _queue);
    _tag = tag;
    if (_state == pausing || _state == stopping) cancel();
}

void Consumer::onReceived(const AMQP::Message &message, uint64_t deliveryTag, bool redelivered)
{
    ++_consumed;
    ++_inflight;
    _bytes += message.size() + message.bodySize() + 8;
    // Deliveries sent before the broker handled the cancel go back without reaching the handler.
    // They are counted first, so that the decrement in reject() balances.
    if (_state == pausing || _state == stopping) return reject(deliveryTag);
    _handler->onReceived(this, message, deliveryTag, redelivered);
}

void Consumer::cancel()
{
    // A stop during an unfinished pause shares the cancel already sent; its confirmation sees the
    // newer state.
    if (_cancelPending) return;
    _cancelPending = true;
    std::weak_ptr<Consumer *> self = _self;
    _channel->cancel(_tag).onSuccess([self](const std::string &) {
        auto consumer = self.lock();
        if (consumer && *consumer) (*consumer)->onCancelled();
    });
}

void Consumer::onCancelled()
{
    _cancelPending = false;
    // Cleared before proceed(), because consume() does nothing while a tag is set and settled()
    // will not close.
    _tag.clear();
    proceed();
}

void Consumer::proceed()
{
    switch (_state)
    {
    case pausing: return _handler->onPaused(this);
    case stopping: return settled();
    case idle: return;
    default: return consume();
    }
}

void Consumer::settled()
{
    // With the cancel confirmed and two deliveries in flight, the first ack leaves 1 and returns
    // here; the second leaves 0 and closes the channel.
    if (_inflight != 0 || _state != stopping || !_tag.empty() || _cancelPending || _consumePending) return;
    close();
}

void Consumer::close()
{
    // The flag is not reset, so the channel is closed, and the stop reported, at most once.
    if (_closing) return;
    _closing = true;
    std::weak_ptr<Consumer *> self = _self;
    // a failed close reaches the handler through the channel's error callback
    _channel->close().onSuccess([self]() {
        auto consumer = self.lock();
        if (consumer && *consumer) (*consumer)->_handler->onStopped(*consumer);
    });
}

} // namespace Rabbit
} // namespace Kestrow
