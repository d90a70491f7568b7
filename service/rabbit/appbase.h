#pragma once
// The one application frame of a process that talks to one broker on the libev main loop:
// the loop, a watcher of the stop signals, one AMQP connection driven by the libev adapter,
// and the log sink. Main thread only; a second live instance is refused.
#include <memory>
#include "amqp/address.h"
#include "amqp/tcp/libevhandler.h"
#include "amqp/tcp/tcpconnection.h"
#include "base/event/exithandler.h"
#include "base/event/exitwatcher.h"
#include "base/event/mainloop.h"

namespace Kestrow
{
namespace Rabbit
{
namespace App
{

class Base : public AMQP::LibEvHandler, public Kestrow::Event::ExitHandler
{
public:
    // Catches the stop signals and starts connecting to address at once. Throws
    // std::logic_error "More than one instance running of Rabbit::App::Base" for a second one.
    Base(Kestrow::Event::MainLoop *loop, const AMQP::Address &address);
    explicit Base(const AMQP::Address &address);
    Base(const Base &) = delete;
    Base &operator=(const Base &) = delete;
    // Destroys the connection, then stops catching signals.
    ~Base() override;

    // Runs the main loop until the connection has gone; returns 0.
    int run();

    // A connection failure: logged as "RabbitMQ connection error: " + message.
    void onError(AMQP::TcpConnection *connection, const char *message) override;
    // The connection is done with this handler: the main loop ends.
    void onDetached(AMQP::TcpConnection *connection) override;
    // A stop signal: the orderly close of the connection.
    using Kestrow::Event::ExitHandler::onExit;
    void onExit(int signal, unsigned long count) override;

    // The log sink: one time-stamped line on the standard error stream.
    virtual void onError(const char *message);

    Kestrow::Event::MainLoop *loop() const { return _loop; }
    AMQP::TcpConnection &connection() { return *_connection; }

private:
    Kestrow::Event::MainLoop *_loop; // not owned: the process's
    Kestrow::Event::ExitWatcher _exit;
    std::unique_ptr<AMQP::TcpConnection> _connection;

    static unsigned int _instances;
};

} // namespace App
} // namespace Rabbit
} // namespace Kestrow
