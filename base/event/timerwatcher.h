// A libev timer, one-shot (repeat 0) or repeating, that calls a TimerHandler when it expires.
// Used by the thread that runs its loop.
#pragma once

#include "base/event/timerhandler.h"
#include "base/event/watcher.h"

namespace Kestrow
{
namespace Event
{

class TimerWatcher : public Watcher<ev_timer>
{
public:
    // first expiry after delay seconds, then every repeat seconds (0 or less: once); started when
    // a loop is given; priority is libev's watcher priority
    TimerWatcher(struct ev_loop *loop, TimerHandler *handler, double delay, double repeat, int priority = 0);

    // a stopped timer with these values
    TimerWatcher(TimerHandler *handler, double delay, double repeat, int priority = 0);

    // whether libev counts the timer as running
    bool active() const;

    // seconds until the next expiry, or 0 when stopped
    double remaining() const;

    // new delay and repeat; a running timer starts again from now, a stopped one stays stopped
    void set(double delay, double repeat);

    static void callback(struct ev_loop *loop, ev_timer *watcher, int events);

private:
    TimerHandler *_handler;
};

} // namespace Event
} // namespace Kestrow
