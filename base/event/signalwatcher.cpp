/*
 * Keeps the handler in the libev watcher's data pointer, from which the static callback takes it
 * to pass on the signal number.
 */
#include "base/event/signalwatcher.h"

namespace Kestrow
{
namespace Event
{

SignalWatcher::SignalWatcher(SignalHandler *handler, int signum)
{
    ev_signal_init(&_watcher, &SignalWatcher::callback, signum);
    _watcher.data = handler;
}

void SignalWatcher::callback(struct ev_loop *, ev_signal *watcher, int)
{
    static_cast<SignalHandler *>(watcher->data)->onSignal(watcher->signum);
}

} // namespace Event
} // namespace Kestrow
