#include "service/publisher.h"
#include <csignal>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include "amqp/address.h"
#include "amqp/deferredconfirm.h"
#include "base/toolbox/boolean.h"
#include "service/log/log.h"
#include "service/options.h"
#include "service/record/restored.h"

namespace
{

// how long a stop waits for outstanding confirmations, and then for the close handshake
constexpr double drainSeconds = 10.0;
constexpr double closeSeconds = 10.0;

// Limits under which the reviver would never publish, and say nothing of it, stop the start instead.
uint64_t throttle(const Options &options)
{
    int32_t value = Options::number(options.get("rabbitmq-throttle", "1000"));
    if (value < 1)
        throw std::runtime_error("Invalid rabbitmq-throttle " + std::to_string(value) +
                                 ": the reviver needs room for one unconfirmed publish at least");
    return static_cast<uint64_t>(value);
}

uint64_t batch(const Options &options, uint64_t throttle)
{
    int32_t value = options.batchsize();
    // a batch of none or less asks for no more than some room
    uint64_t batch = value < 0 ? 0 : static_cast<uint64_t>(value);
    if (batch > throttle)
        throw std::runtime_error("Invalid batchsize " + std::to_string(batch) + ": larger than rabbitmq-throttle " +
                                 std::to_string(throttle) + ", the reviver would never publish");
    return batch;
}

} // namespace

Publisher::Publisher(struct ev_loop *loop, const Options &options, Parent *parent)
    : AMQP::LibEvHandler(loop, 0), _evloop(loop), _throttle(throttle(options)), _batch(batch(options, _throttle)),
      _connection(std::make_unique<AMQP::TcpConnection>(
          this, AMQP::Address(options.get("rabbitmq-address").data(), options.get("rabbitmq-address").size()))),
      _channel(std::make_unique<AMQP::TcpChannel>(_connection.get())),
      _usereplyto(Kestrow::Toolbox::Boolean(options.get("rabbitmq-usereplyto", "false").c_str())),
      _exchange(options.get("rabbitmq-exchange")), _routingkey(options.get("rabbitmq-routingkey")), _parent(parent),
      _deadline(this, drainSeconds, 0), _kick(this, 0, 0)
{
    _channel->confirmSelect()
        .onSuccess([this]() {
            _ready = true;
            kick();
        })
        .onAck([this](uint64_t tag, bool multiple) { settle(tag, multiple, _confirmedKeys); })
        .onNack([this](uint64_t tag, bool multiple, bool) { settle(tag, multiple, _releasedKeys); });
    _channel->onError([this](const char *message) { fail(message); });
}

Publisher::~Publisher()
{
    _deadline.stop();
    _kick.stop();
    _channel->onError(nullptr);
    _channel.reset();
    _connection.reset();
}

uint64_t Publisher::room() const
{
    if (!_ready || _blocked || _stopping || _failed) return 0;
    if (!_connection->usable() || _connection->closing() || !_channel->usable()) return 0;
    if (_unconfirmed.size() >= _throttle) return 0;
    uint64_t free = _throttle - _unconfirmed.size();
    return free >= _batch ? free : 0;
}

uint64_t Publisher::capacity() const
{
    // read afresh: output written at the end of a parse drains without a change of watchers
    if (_connection->queued() != 0) return 0;
    return room();
}

void Publisher::kick()
{
    // after the current parse, when what it wrote has gone out: one pass for many confirmations
    if (!_kick.active()) _kick.start(_evloop);
}

uint64_t Publisher::publish(const Restored &record)
{
    _published.fetch_add(1, std::memory_order_relaxed);

    const AMQP::Envelope &envelope = record.envelope();
    bool sent;
    if (_usereplyto && envelope.hasReplyTo())
    {
        AMQP::Envelope copy(envelope);
        copy.removeReplyTo();
        sent = _channel->publish("", envelope.replyTo(), copy);
    }
    else
    {
        sent = _channel->publish(_exchange, _routingkey.empty() ? record.routingKey() : _routingkey, envelope);
    }

    // a refused publish never reaches the broker, so it takes no tag and waits for nothing
    if (sent)
        _unconfirmed.push(++_tag, std::string(record.key()));
    else
        _releasedKeys.push_back(record.key());

    _queued = _connection->queued();
    return _queued;
}

void Publisher::gather()
{
    _connection->hold();
}

void Publisher::flush()
{
    _connection->release();
    _queued = _connection->queued();
}

void Publisher::settle(uint64_t tag, bool multiple, std::vector<std::string> &into)
{
    _confirmed.fetch_add(1, std::memory_order_relaxed);
    uint64_t before = room();

    std::string key;
    if (!multiple)
    {
        if (_unconfirmed.take(tag, key)) into.push_back(std::move(key));
    }
    else
    {
        while (_unconfirmed.takeFirst(tag, key)) into.push_back(std::move(key));
    }

    if (_stopping && _unconfirmed.empty()) return close();
    if (before == 0 && room() != 0) kick();
}

void Publisher::take(std::vector<std::string> &confirmed, std::vector<std::string> &released)
{
    confirmed.swap(_confirmedKeys);
    released.swap(_releasedKeys);
    _confirmedKeys.clear();
    _releasedKeys.clear();
}

void Publisher::stop()
{
    if (_stopping) return;
    _stopping = true;
    if (_unconfirmed.empty() || _failed || !_channel->usable()) return close();
    _deadline.set(drainSeconds, 0);
    _deadline.start(_evloop);
}

void Publisher::close()
{
    // records still unconfirmed stay stored: they are published again after a restart
    if (_closeRequested) return;
    _closeRequested = true;
    _deadline.stop();
    // a broker that never finishes the handshake would not answer a close either
    if (!_connection->pastHandshake())
    {
        _connection->close(true);
        return;
    }
    if (!_connection->close()) return;
    _deadline.set(closeSeconds, 0);
    _deadline.start(_evloop);
}

void Publisher::onExpired(Kestrow::Event::TimerWatcher *timer)
{
    if (timer != &_kick) return onExpired();
    _kick.stop();
    uint64_t room = capacity();
    if (room != 0) _parent->onReady(this, room);
}

void Publisher::onExpired()
{
    // the wait for confirmations is over: close; the close handshake is over: end at once
    if (!_closeRequested) return close();
    _connection->close(true);
}

void Publisher::onDetached(AMQP::TcpConnection *connection)
{
    AMQP::LibEvHandler::onDetached(connection);
    // nothing of this connection may keep the reviver's loop running
    _deadline.stop();
    _kick.stop();
}

void Publisher::fail(const char *message)
{
    // after a stop, the connection's end is expected
    if (_failed || _stopping) return;
    _failed = true;
    Log::write(std::string("Publisher error: ") + message);
    // the whole service stops in order, as on a signal
    kill(getpid(), SIGINT);
}

void Publisher::onError(AMQP::TcpConnection *connection, const char *message)
{
    (void)connection;
    fail(message);
}

void Publisher::onBlocked(AMQP::TcpConnection *connection, const char *reason)
{
    (void)connection;
    Log::write(std::string("Publisher blocked: ") + reason);
    _blocked = true;
}

void Publisher::onUnblocked(AMQP::TcpConnection *connection)
{
    (void)connection;
    Log::write("Publisher unblocked");
    _blocked = false;
    uint64_t room = capacity();
    if (room != 0) _parent->onReady(this, room);
}

void Publisher::monitor(AMQP::TcpConnection *connection, int fd, int events)
{
    AMQP::LibEvHandler::monitor(connection, fd, events);
    if (_queued == 0) return;
    _queued = connection->queued();
    if (_queued != 0) return;
    uint64_t room = capacity();
    if (room != 0) _parent->onReady(this, room);
}
