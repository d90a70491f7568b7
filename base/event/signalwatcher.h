// A libev signal watcher that calls a SignalHandler with the signal number. Signals are delivered
// through the main loop; the watcher is used by its thread.
#pragma once

#include "base/event/signalhandler.h"
#include "base/event/watcher.h"

namespace Kestrow
{
namespace Event
{

class SignalWatcher : public Watcher<ev_signal>
{
public:
    // made stopped; start() catches the signal
    SignalWatcher(SignalHandler *handler, int signum);

    static void callback(struct ev_loop *loop, ev_signal *watcher, int events);
};

} // namespace Event
} // namespace Kestrow
