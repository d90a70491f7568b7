// How the application ends: the consumer stops in order, then the shutdown mode hands the
// stored records back to the broker or keeps them, then the channel and the connection close.
#include "amqp/deferred.h"
#include "amqp/exchangetype.h"
#include "service/application.h"
#include "service/log/log.h"
#include "service/options.h"
#include "service/rabbit/endpoint.h"
#include "service/randomname.h"
#include "service/record/restored.h"

namespace
{

// how long the records handed back may wait for their confirmations; the unconfirmed stay stored
constexpr double drainSeconds = 60.0;
// once a broker that blocked the connection during that wait unblocks it, how long what it now reads may
// take to be confirmed
constexpr double unblockedSeconds = 10.0;

} // namespace

void Application::onExit(int signal, unsigned long count)
{
    (void)signal;
    (void)count;
    // nothing was consumed yet: a broker that never finishes the handshake must not hold the stop
    if (!connection().pastHandshake())
    {
        connection().close(true);
        return;
    }
    stopping();
}

void Application::stopping()
{
    consumer().stop();
    flush();
}

void Application::onStopped(Kestrow::Rabbit::Consumer *consumer)
{
    (void)consumer;
    Log::write("consumer stopped");
    _shutdown = true;
    _mode = _options.get("shutdown", "none");
    if (_mode != "forward" && _mode != "republish" && _mode != "return") return shutdown();

    if (!_channel.usable())
    {
        Log::write("Records stay stored: the forward channel has failed");
        return shutdown();
    }
    // what the reviver has in flight must be settled before the rest is handed out
    if (_reviver) return _reviver->stop();
    giveBack();
}

void Application::onFinished(Reviver *reviver)
{
    // the broker may yet route what the reviver never heard back about, and has what it confirmed: handing
    // either out again would publish it twice, so both stay stored for the next start
    _storage->withhold(reviver->held());
    if (_shutdown && !_closing) giveBack();
}

void Application::giveBack()
{
    try
    {
        if (_mode == "return") return giveBackToQueue(_options.get("rabbitmq-queue"));
        if (mayDump()) dump(_options.get("rabbitmq-exchange"), true);
    }
    catch (const std::exception &error)
    {
        Log::write(std::string("Storage error: ") + error.what());
    }
    shutdown();
}

void Application::giveBackToQueue(const std::string &queue)
{
    if (!Kestrow::Rabbit::Endpoint(queue).plain() || !mayDump()) return shutdown();

    std::string name = RandomName("holdvane-");
    _channel.declareExchange(name, AMQP::fanout, 0)
        .onSuccess([this, name, queue]() {
            _channel.bindQueue(name, queue, "")
                .onSuccess([this, name]() {
                    try
                    {
                        dump(name, false);
                    }
                    catch (const std::exception &error)
                    {
                        Log::write(std::string("Storage error: ") + error.what());
                    }
                    AMQP::Deferred &removal = _channel.removeExchange(name);
                    if (!removal) return shutdown();
                    removal.onFinalize([this]() { shutdown(); });
                })
                .onError([this](const char *message) {
                    Log::write(std::string("Bind queue failure: ") + message);
                    shutdown();
                });
        })
        .onError([this](const char *message) {
            Log::write(std::string("Declare exchange failure: ") + message);
            shutdown();
        });
}

bool Application::mayDump()
{
    // Another process's reviver keeps what it published until the broker confirms it: handing the store out
    // would publish those records twice. Once taken, the lock stays until the process ends, so that no
    // reviver starts on the store while this dump hands it out.
    if (_storage->tryClaim()) return true;
    Log::write("Records stay stored: another process revives the store in " + _options.get("storage"));
    return false;
}

void Application::dump(const std::string &exchange, bool forwardRule)
{
    const std::string &key = _options.get("rabbitmq-routingkey");
    _storage->dump([&](const Restored &record, int64_t) {
        const AMQP::Envelope &envelope = record.envelope();
        if (!forwardRule)
            publish(exchange, record.routingKey(), envelope, record.key());
        else if (_usereplyto && envelope.hasReplyTo())
            publish(std::string(), envelope.replyTo(), envelope, record.key());
        else
            publish(exchange, key.empty() ? record.routingKey() : key, envelope, record.key());
    });
}

void Application::publish(const std::string &exchange, const std::string &routingKey, const AMQP::Envelope &envelope,
                          const std::string &key)
{
    // a record leaves the store only once the broker has it
    _publisher.publish(exchange, routingKey, envelope)
        .onAck([this, key]() { _confirmed.push_back(key); })
        .onLost([this, key]() { _released.push_back(key); });
}

void Application::shutdown()
{
    if (_closing) return;
    _closing = true;
    Log::write("closing the channel");
    _drainer.set(drainSeconds, 0);
    _drainer.start(loop()->loop());
    // the close waits until nothing published is unconfirmed; a failed close answers at once
    _publisher.close().onSuccess([this]() { closed(); }).onError([this](const char *) { closed(); });
}

void Application::drained()
{
    // A blocked connection is not read, not even a close: what the broker takes once it unblocks would
    // reach the queues with its confirmations dropped by the close behind it, and be handed out again at
    // the next start. Nothing can close before the unblock anyway, so the wait goes on until then.
    if (_blocked)
    {
        if (!_drainBlocked)
            Log::write("Waiting for the broker to unblock the connection: " +
                       std::to_string(_publisher.unacknowledged()) + " records unconfirmed");
        _drainBlocked = true;
        return;
    }
    closed();
}

void Application::drainUnblocked()
{
    if (!_drainBlocked || _closed) return;
    // the broker reads what it was sent now: its confirmations follow soon
    _drainBlocked = false;
    _drainer.set(unblockedSeconds, 0);
    _drainer.start(loop()->loop());
}

void Application::closed()
{
    if (_closed) return;
    _closed = true;
    _drainer.stop();
    settle();
    Log::write("channel closed");
    connection().close();
}

void Application::onDetached(AMQP::TcpConnection *connection)
{
    // confirmations that came after the bound on the wait, up to the close, count as well
    settle();
    Kestrow::Rabbit::App::Consumer::onDetached(connection);
}

void Application::settle()
{
    if (_confirmed.empty() && _released.empty()) return;
    _storage->settle(_confirmed, _released);
    _confirmed.clear();
    _released.clear();
}
