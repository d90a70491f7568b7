#pragma once
// The application frame that consumes one queue: a stop signal stops the consumer in order,
// and the connection closes once the consumer has stopped or failed. Main thread only;
// subclasses decide what happens to each delivery.
#include <string_view>
#include "service/rabbit/appbase.h"
#include "service/rabbit/consumer.h"
#include "service/rabbit/endpoint.h"

namespace Kestrow
{
namespace Rabbit
{
namespace App
{

class Consumer : public Base, public Kestrow::Rabbit::Consumer::Handler
{
public:
    // Connects to address and consumes endpoint or queue (a queue name taken whole) with a
    // prefetch; paused: a named queue is not consumed until the consumer is started.
    Consumer(const AMQP::Address &address, const Endpoint &endpoint, unsigned long prefetch, bool paused);
    Consumer(const AMQP::Address &address, const Endpoint &endpoint, bool paused);
    Consumer(const AMQP::Address &address, std::string_view queue, unsigned long prefetch, bool paused);
    Consumer(const AMQP::Address &address, std::string_view queue, bool paused);
    ~Consumer() override = default;

    // A stop signal: the consumer's orderly stop; a repeated signal changes nothing.
    using Base::onExit;
    void onExit(int signal, unsigned long count) override;

    // The consumer has stopped: the connection closes.
    void onStopped(Kestrow::Rabbit::Consumer *consumer) override;
    // The consumer's channel failed: logged as "RabbitMQ consumer error: " + message, then the
    // connection closes.
    void onError(Kestrow::Rabbit::Consumer *consumer, const char *message) override;
    using Base::onError;

    // Sets the consumer's "x-priority" argument for its next basic.consume.
    void setPriority(uint64_t priority) { _consumer.setPriority(priority); }

    Kestrow::Rabbit::Consumer &consumer() { return _consumer; }
    const Kestrow::Rabbit::Consumer &consumer() const { return _consumer; }

private:
    Kestrow::Rabbit::Consumer _consumer;
};

} // namespace App
} // namespace Rabbit
} // namespace Kestrow
