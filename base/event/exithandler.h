// The interface through which an ExitWatcher reports a stop signal, on the main loop's thread.
#pragma once

#include "base/event/handler.h"

namespace Kestrow
{
namespace Event
{

class ExitWatcher;

class ExitHandler : public Handler
{
public:
    // a stop signal arrived for the count-th time in a row; calls onExit(signum, count) unless
    // overridden
    virtual void onExit(ExitWatcher *watcher, int signum, unsigned long count)
    {
        (void)watcher;
        onExit(signum, count);
    }

    // a stop signal arrived for the count-th time in a row
    virtual void onExit(int signum, unsigned long count) = 0;

protected:
    ~ExitHandler() = default;
};

} // namespace Event
} // namespace Kestrow
