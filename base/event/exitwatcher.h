// Catches SIGTERM, SIGINT and SIGHUP on the main loop and reports them to an ExitHandler with a
// count of consecutive repeats; swallows SIGPIPE. Never keeps the loop running by itself.
// Used by the main loop's thread.
#pragma once

#include "base/event/exithandler.h"
#include "base/event/mainloop.h"
#include "base/event/signalwatcher.h"

namespace Kestrow
{
namespace Event
{

class ExitWatcher : private SignalHandler
{
public:
    // starts catching at once
    ExitWatcher(MainLoop *loop, ExitHandler *handler);

    ExitWatcher(const ExitWatcher &) = delete;
    ExitWatcher &operator=(const ExitWatcher &) = delete;

    virtual ~ExitWatcher();

    // catches the signals on the main loop without holding a reference on it; nothing while running
    void start(MainLoop *loop);

    // stops catching and gives the loop its references back; nothing while stopped
    void stop();

private:
    void onSignal(int signum) override;

    SignalWatcher _term;
    SignalWatcher _pipe;
    SignalWatcher _int;
    SignalWatcher _hup;

    ExitHandler *_handler;
    int _last = 0;
    unsigned long _count = 0;

    // the loop while the watchers run, null while stopped
    struct ev_loop *_loop = nullptr;
};

} // namespace Event
} // namespace Kestrow
