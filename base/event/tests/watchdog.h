// Test helper: breaks a loop that runs longer than a test allows, without keeping it alive itself,
// so that a loop which should end on its own still can.
#pragma once

#include "base/event/timerwatcher.h"

namespace Kestrow
{
namespace Event
{
namespace Testing
{

class Watchdog : public TimerHandler
{
public:
    Watchdog(struct ev_loop *loop, double seconds) : _loop(loop), _timer(loop, this, seconds, 0.) { ev_unref(_loop); }

    ~Watchdog()
    {
        // give back the reference the timer's stop takes
        if (_timer.active()) ev_ref(_loop);
    }

    bool fired() const { return _fired; }

private:
    void onExpired() override
    {
        _fired = true;
        ev_ref(_loop);
        ev_break(_loop, EVBREAK_ALL);
    }

    struct ev_loop *_loop;
    bool _fired = false;
    TimerWatcher _timer;
};

} // namespace Testing
} // namespace Event
} // namespace Kestrow
