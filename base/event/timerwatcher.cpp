#include "base/event/timerwatcher.h"

namespace Kestrow
{
namespace Event
{

namespace
{
// libev aborts on a negative repeat; anything not above 0 means once
double interval(double repeat)
{
    return repeat > 0. ? repeat : 0.;
}
} // namespace

TimerWatcher::TimerWatcher(struct ev_loop *loop, TimerHandler *handler, double delay, double repeat, int priority)
    : _handler(handler)
{
    ev_timer_init(&_watcher, &TimerWatcher::callback, delay, interval(repeat));
    ev_set_priority(&_watcher, priority);
    _watcher.data = this;
    start(loop);
}

TimerWatcher::TimerWatcher(TimerHandler *handler, double delay, double repeat, int priority)
    : TimerWatcher(nullptr, handler, delay, repeat, priority)
{}

bool TimerWatcher::active() const
{
    return ev_is_active(&_watcher);
}

double TimerWatcher::remaining() const
{
    struct ev_loop *loop = _loop.load(std::memory_order_relaxed);
    if (loop == nullptr) return 0.;
    return ev_timer_remaining(loop, const_cast<ev_timer *>(&_watcher));
}

void TimerWatcher::set(double delay, double repeat)
{
    struct ev_loop *loop = _loop.load(std::memory_order_relaxed);
    if (loop != nullptr) ev_timer_stop(loop, &_watcher);
    ev_timer_set(&_watcher, delay, interval(repeat));
    if (loop != nullptr) ev_timer_start(loop, &_watcher);
}

void TimerWatcher::callback(struct ev_loop *, ev_timer *watcher, int)
{
    auto *self = static_cast<TimerWatcher *>(watcher->data);

    // libev has already stopped a one-shot timer; forgetting the loop before the call lets the
    // handler start or set it again from inside the callback
    if (watcher->repeat <= 0.) self->_loop.store(nullptr, std::memory_order_relaxed);

    // the handler may destroy the watcher: nothing of it is touched after this
    self->_handler->onExpired(self);
}

} // namespace Event
} // namespace Kestrow
