// A libev async watcher by which another thread wakes a loop and has a SyncHandler called there.
// Started, stopped and destroyed on the loop's thread; synchronize() may be called from any thread
// for as long as the watcher and its loop exist.
#pragma once

#include "base/event/synchandler.h"
#include "base/event/watcher.h"

namespace Kestrow
{
namespace Event
{

class SyncWatcher : public Watcher<ev_async>
{
public:
    // started at once on the loop (when one is given)
    SyncWatcher(struct ev_loop *loop, SyncHandler *handler);

    // wakes the loop, which then calls the handler; wake-ups that arrive before the loop runs
    // give one call; does nothing while the watcher is stopped
    void synchronize();

    static void callback(struct ev_loop *loop, ev_async *watcher, int events);

private:
    SyncHandler *_handler;
};

} // namespace Event
} // namespace Kestrow
