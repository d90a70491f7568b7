// The interface through which a SyncWatcher reports a wake-up, on the thread of its loop.
#pragma once

#include "base/event/handler.h"

namespace Kestrow
{
namespace Event
{

class SyncWatcher;

class SyncHandler : public Handler
{
public:
    // the watcher was woken; calls onSynchronize() unless overridden
    virtual void onSynchronize(SyncWatcher *watcher)
    {
        (void)watcher;
        onSynchronize();
    }

    // the watcher was woken
    virtual void onSynchronize() = 0;

protected:
    ~SyncHandler() = default;
};

} // namespace Event
} // namespace Kestrow
