/*
 * Shuts down in stages: a stop signal stops the consumer, the consumer's closed channel then
 * closes the connection, and the detached connection ends the main loop. A failed consumer skips
 * the first stage, and its connection is closed directly.
 */
#include "service/rabbit/appconsumer.h"
#include <string>

namespace Kestrow
{
namespace Rabbit
{
namespace App
{

// Base is built first, so connection() already exists when the consumer opens its channel on it.
Consumer::Consumer(const AMQP::Address &address, const Endpoint &endpoint, unsigned long prefetch, bool paused)
    : Base(address), _consumer(&connection(), endpoint, prefetch, this, paused)
{}

Consumer::Consumer(const AMQP::Address &address, const Endpoint &endpoint, bool paused)
    : Base(address), _consumer(&connection(), endpoint, this, paused)
{}

Consumer::Consumer(const AMQP::Address &address, std::string_view queue, unsigned long prefetch, bool paused)
    : Base(address), _consumer(&connection(), queue, prefetch, this, paused)
{}

Consumer::Consumer(const AMQP::Address &address, std::string_view queue, bool paused)
    : Base(address), _consumer(&connection(), queue, this, paused)
{}

void Consumer::onExit(int signal, unsigned long count)
{
    (void)signal;
    (void)count;
    // Unlike the base, this leaves the connection open, because deliveries in flight are still
    // settled over it.
    _consumer.stop();
}

void Consumer::onStopped(Kestrow::Rabbit::Consumer *consumer)
{
    (void)consumer;
    connection().close();
}

void Consumer::onError(Kestrow::Rabbit::Consumer *consumer, const char *message)
{
    (void)consumer;
    // a failed connection fails its channels too: the connection's error says it all
    if (!connection().usable()) return;
    Base::onError((std::string("RabbitMQ consumer error: ") + message).c_str());
    connection().close();
}

} // namespace App
} // namespace Rabbit
} // namespace Kestrow
