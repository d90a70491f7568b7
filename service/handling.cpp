// What the application does with each delivery: drop, forward at once, or buffer and store.
#include <cmath>
#include <limits>
#include "amqp/message.h"
#include "service/application.h"
#include "service/log/log.h"
#include "service/options.h"
#include "service/record/restored.h"

namespace
{

// due times never wrap, however far in the past or future
int64_t plus(int64_t a, int64_t b)
{
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// whole seconds of the loop's cached time
int64_t seconds(double now)
{
    if (!(now > -9.2e18)) return std::numeric_limits<int64_t>::min();
    if (!(now < 9.2e18)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(now);
}

// a negative number of seconds counts as none
int64_t delay(const Options &options, const char *name)
{
    int32_t value = Options::number(options.get(name, "0"));
    return value < 0 ? 0 : value;
}

} // namespace

void Application::onReceived(Kestrow::Rabbit::Consumer *consumer, const AMQP::Message &message, uint64_t deliveryTag,
                             bool redelivered)
{
    (void)redelivered;
    double now = ev_now(loop()->loop());
    int64_t whole = seconds(now);

    // a 64-bit read: a time after 2038 must not turn negative and drop the message
    int64_t expires = static_cast<int64_t>(message.headers().get("expires"));
    if (expires != 0 && now > static_cast<double>(expires)) return consumer->ack(deliveryTag);

    uint64_t timestamp = message.hasTimestamp() ? message.timestamp() : 0;
    int64_t due = timestamp > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                      ? std::numeric_limits<int64_t>::max()
                      : static_cast<int64_t>(timestamp);

    if (!_blocked && plus(whole, delay(_options, "treshold")) >= due)
        return forward(message.routingKey(), message, deliveryTag);

    if (int64_t minimum = delay(_options, "min-delay")) due = std::max(due, plus(whole, minimum));
    if (int64_t maximum = delay(_options, "max-delay")) due = std::min(due, plus(whole, maximum));

    _buffer.add(whole, due, message, deliveryTag);
    if (_buffer.size() >= _buffer.groupsize() && flush()) return;
    timeout(_buffer.timeout());
}

void Application::forward(const std::string &routingKey, const AMQP::Envelope &envelope, uint64_t deliveryTag)
{
    if (_usereplyto && envelope.hasReplyTo())
    {
        AMQP::Envelope copy(envelope);
        copy.removeReplyTo();
        return forward(std::string(), envelope.replyTo(), copy, deliveryTag);
    }
    const std::string &key = _options.get("rabbitmq-routingkey");
    forward(_options.get("rabbitmq-exchange"), key.empty() ? routingKey : key, envelope, deliveryTag);
}

void Application::forward(const std::string &exchange, const std::string &routingKey, const AMQP::Envelope &envelope,
                          uint64_t deliveryTag)
{
    ++_published;
    // a publish that fails at once is lost at once: its delivery goes back to the queue now
    _publisher.publish(exchange, routingKey, envelope)
        .onAck([this, deliveryTag]() { consumer().ack(deliveryTag); })
        .onLost([this, deliveryTag]() { consumer().reject(deliveryTag); });
}

void Application::forward()
{
    if (_blocked) return;
    int64_t now = seconds(ev_now(loop()->loop()));
    auto &records = _buffer.records();
    // the records of one flush leave in one write, not one each
    AMQP::TcpConnection::Holding holding(connection());
    for (auto record = records.begin(); record != records.end();)
    {
        if (record->due() > now)
        {
            ++record;
            continue;
        }
        {
            Restored restored(record->data(), record->size());
            forward(restored.routingKey(), restored.envelope(), record->deliveryTag());
        }
        record = records.erase(record);
    }
}

bool Application::flush()
{
    if (_buffer.empty()) return true;
    forward();
    if (_buffer.empty()) return true;
    if (_buffer.size() < _buffer.groupsize() && _buffer.timeout() > 0) return false;

    uint64_t count = _storage->add(_buffer);
    uint64_t index = 0;
    for (const LMDB::Storable &record : _buffer.records())
    {
        if (index++ < count)
            consumer().ack(record.deliveryTag());
        else
            consumer().reject(record.deliveryTag());
    }
    bool short_ = count < _buffer.size();
    _buffer.clear();
    _stored += count;
    if (short_) pause();
    return true;
}

void Application::timeout(int64_t seconds)
{
    if (_blocked) return;
    // the flush is due at the start of a whole second: expiring just after it, rather than a whole
    // number of seconds from now, saves a buffered record that falls due up to a second of lateness
    double now = ev_now(loop()->loop());
    double delay = seconds > 0 ? static_cast<double>(seconds) - (now - std::floor(now)) + 0.001 : 0.0;
    if (_timer.active() && _timer.remaining() < delay) return;
    _timer.set(delay, 0);
    if (!_timer.active()) _timer.start(loop()->loop());
}

void Application::onExpired()
{
    if (!flush()) timeout(_buffer.timeout());
}

void Application::onBlocked(AMQP::TcpConnection *connection, const char *reason)
{
    (void)connection;
    Log::write(std::string("RabbitMQ connection blocked: ") + reason);
    _blocked = true;
}

void Application::onUnblocked(AMQP::TcpConnection *connection)
{
    (void)connection;
    Log::write("RabbitMQ connection unblocked");
    _blocked = false;
    drainUnblocked();
    if (!_buffer.empty()) timeout(_buffer.timeout());
}

void Application::pause()
{
    if (consumer().state() == Kestrow::Rabbit::Consumer::pausing) return;
    Log::write("Paused consuming because storage is reporting issues");
    // a stopping consumer stays stopping: it takes nothing more anyway
    if (!consumer().pause()) return;
    // also without a reviver, or when nothing falls due, the service tries again
    _resumer.set(static_cast<double>(resumeDelay()), 0);
    _resumer.start(loop()->loop());
}

void Application::resume(const std::string &why)
{
    Log::write(why);
    _resumer.stop();
    consumer().resume();
}

void Application::onRevived(Reviver *reviver, unsigned long count)
{
    (void)reviver;
    if (consumer().state() != Kestrow::Rabbit::Consumer::pausing) return;
    resume("Resumed consuming after reviving " + std::to_string(count) + " messages");
}
