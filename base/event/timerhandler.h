// The interface through which a TimerWatcher reports its expiries, on the thread of its loop.
#pragma once

#include "base/event/handler.h"

namespace Kestrow
{
namespace Event
{

class TimerWatcher;

class TimerHandler : public Handler
{
public:
    // the timer expired
    virtual void onExpired() = 0;

    // the timer expired, with the watcher that did; calls onExpired() unless overridden
    virtual void onExpired(TimerWatcher *watcher)
    {
        (void)watcher;
        onExpired();
    }

protected:
    ~TimerHandler() = default;
};

} // namespace Event
} // namespace Kestrow
