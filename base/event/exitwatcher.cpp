#include "base/event/exitwatcher.h"

#include <csignal>
#include <initializer_list>

namespace Kestrow
{
namespace Event
{

ExitWatcher::ExitWatcher(MainLoop *loop, ExitHandler *handler)
    : _term(this, SIGTERM), _pipe(this, SIGPIPE), _int(this, SIGINT), _hup(this, SIGHUP), _handler(handler)
{
    start(loop);
}

ExitWatcher::~ExitWatcher()
{
    stop();
}

void ExitWatcher::start(MainLoop *loop)
{
    // a second start must not take the references away a second time
    if (_loop != nullptr || loop == nullptr) return;
    struct ev_loop *handle = loop->loop();
    for (SignalWatcher *watcher : {&_term, &_pipe, &_int, &_hup})
    {
        watcher->start(handle);
        ev_unref(handle);
    }
    _loop = handle;
}

void ExitWatcher::stop()
{
    if (_loop == nullptr) return;
    for (int i = 0; i < 4; ++i) ev_ref(_loop);
    for (SignalWatcher *watcher : {&_term, &_pipe, &_int, &_hup}) watcher->stop();
    _loop = nullptr;
}

void ExitWatcher::onSignal(int signum)
{
    // caught only so that writing to a socket whose peer has gone never ends the process
    if (signum == SIGPIPE) return;

    _count = signum == _last ? _count + 1 : 1;
    _last = signum;

    // the handler may destroy this watcher: nothing of it is touched after this
    if (_handler != nullptr) _handler->onExit(this, signum, _count);
}

} // namespace Event
} // namespace Kestrow
