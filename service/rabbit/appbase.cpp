#include "service/rabbit/appbase.h"
#include <csignal>
#include <stdexcept>
#include <string>
#include "service/log/log.h"

namespace
{

void discard(int) {}

// Once the frame has gone the process only ends. Stopping the exit watcher gave the signals back
// their default action, by which a late SIGTERM (a repeated one, say) would end the process by the
// signal instead of with its status, and a write to a closed socket by SIGPIPE. Caught, not
// ignored: a program started afterwards gets the default actions again.
void discardStopSignals()
{
    struct sigaction action
    {};
    action.sa_handler = discard;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

} // namespace

namespace Kestrow
{
namespace Rabbit
{
namespace App
{

unsigned int Base::_instances = 0;

Base::Base(Kestrow::Event::MainLoop *loop, const AMQP::Address &address)
    : AMQP::LibEvHandler(loop->loop(), 0), _loop(loop), _exit(loop, this),
      _connection(std::make_unique<AMQP::TcpConnection>(this, address))
{
    if (++_instances < 2) return;
    --_instances;
    _connection.reset();
    _exit.stop();
    throw std::logic_error("More than one instance running of Rabbit::App::Base");
}

Base::Base(const AMQP::Address &address) : Base(Kestrow::Event::MainLoop::instance(), address) {}

Base::~Base()
{
    --_instances;
    _connection.reset();
    _exit.stop();
    discardStopSignals();
}

int Base::run()
{
    ev_run(_loop->loop(), 0);
    return 0;
}

void Base::onError(AMQP::TcpConnection *connection, const char *message)
{
    (void)connection;
    onError((std::string("RabbitMQ connection error: ") + message).c_str());
}

void Base::onDetached(AMQP::TcpConnection *connection)
{
    AMQP::LibEvHandler::onDetached(connection);
    ev_break(_loop->loop(), EVBREAK_ONE);
}

void Base::onExit(int signal, unsigned long count)
{
    (void)signal;
    (void)count;
    _connection->close();
}

void Base::onError(const char *message)
{
    Log::write(message);
}

} // namespace App
} // namespace Rabbit
} // namespace Kestrow
