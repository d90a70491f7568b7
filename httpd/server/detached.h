// The way back from a worker thread: an async watcher on the connection's loop that the worker
// signals when it is done; on the loop thread it runs the completion and deletes itself. Made and
// deleted on the loop thread; signal() may be called from the worker.
#pragma once

#include "base/event/synchandler.h"
#include "base/event/syncwatcher.h"

#include <functional>

namespace Kestrow
{
namespace Httpd
{

class Detached : public Kestrow::Event::SyncHandler
{
public:
    Detached(struct ev_loop *loop, std::function<void()> completion)
        : _completion(std::move(completion)), _watcher(loop, this)
    {}
    Detached(const Detached &) = delete;
    Detached &operator=(const Detached &) = delete;

    // runs the completion and stops the watcher
    virtual ~Detached()
    {
        if (_completion) _completion();
        _watcher.stop();
    }

    // from the worker: wakes the loop, which deletes this object
    void signal() { _watcher.synchronize(); }

    // deleted without running the completion (a worker that never started)
    void cancel()
    {
        _completion = nullptr;
        delete this;
    }

private:
    void onSynchronize() override { delete this; }

    std::function<void()> _completion;
    Kestrow::Event::SyncWatcher _watcher;
};

} // namespace Httpd
} // namespace Kestrow
