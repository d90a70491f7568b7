/*
 * Builds the service from its options and sends each expired timer to its work. The mode picks the
 * halves: "both" consumes and revives, "delayer" has no reviver, and another value pauses the
 * consumer. The parts depend on each other in order: the publisher wraps the forward channel, and
 * the reviver needs the storage. The options are kept by reference and read again later, so they
 * must outlive this object.
 */
#include "service/application.h"
#include "amqp/address.h"
#include "base/toolbox/boolean.h"
#include "base/toolbox/datasize.h"
#include "service/log/log.h"
#include "service/options.h"

namespace
{

AMQP::Address address(const Options &options)
{
    return AMQP::Address(options.get("rabbitmq-address").data(), options.get("rabbitmq-address").size());
}

// the reviver mode publishes what is stored and consumes nothing of a named queue
bool paused(const Options &options)
{
    std::string mode = options.get("mode", "both");
    return mode != "both" && mode != "delayer";
}

unsigned long prefetch(const Options &options)
{
    return static_cast<unsigned long>(static_cast<int64_t>(Options::number(options.get("rabbitmq-qos", "100"))));
}

} // namespace

Application::Application(const Options &options)
    : Kestrow::Rabbit::App::Consumer(address(options), std::string_view(options.get("rabbitmq-queue")),
                                     prefetch(options), paused(options)),
      _options(options), _channel(&connection()), _publisher(_channel),
      _buffer(loop(), Options::number(options.get("timeout", "120")), options.groupsize()), _timer(this, 0, 0),
      _storage(options.get("storage"), Kestrow::Toolbox::DataSize(options.get("mapsize", "10GB"))),
      _usereplyto(Kestrow::Toolbox::Boolean(options.get("rabbitmq-usereplyto", "false").c_str())),
      _server(loop(), nullptr, this, 50), _inquirer(this, 1.0, 1.0), _resumer(this, 0, 0), _drainer(this, 0, 0)
{
    // a forward channel that fails would turn every forward into a redelivery: stop instead
    _publisher.onError([this](const char *message) {
        // During the shutdown, or once the connection is unusable, a channel error starts no
        // further stop.
        if (_shutdown || !connection().usable()) return;
        Log::write(std::string("Forward channel error: ") + message);
        stopping();
    });

    // In "delayer" mode the pointer stays null, and reviver() hands that null to its callers.
    if (options.get("mode", "both") != "delayer")
    {
        // before the reviver connects: a second reviving process on the store stops here
        _storage->claim();
        _reviver = std::make_unique<Reviver>(loop(), options, _storage, this);
    }
    // Comes last, so that the storage and the reviver exist before a request can ask for them.
    listen();
}

int64_t Application::resumeDelay() const
{
    // At least one second: a timeout of 0 gives 1.
    return std::max<int64_t>(1, Options::number(_options.get("timeout", "120")));
}

void Application::onExpired(Kestrow::Event::TimerWatcher *timer)
{
    // Four timers share this handler, and the address tells them apart.
    if (timer == &_timer) return onExpired();
    if (timer == &_resumer)
    {
        // The consumer may have left the pausing state since the timer was set; then there is
        // nothing to resume.
        if (consumer().state() != Kestrow::Rabbit::Consumer::pausing) return;
        return resume("Resumed consuming after " + std::to_string(resumeDelay()) + " seconds");
    }
    if (timer == &_drainer) return drained();
    if (timer == &_inquirer) return expire();
}
