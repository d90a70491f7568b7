// The common part of the watcher classes: one libev watcher held by value and the loop it runs on.
// Used by the thread of that loop; only SyncWatcher::synchronize may read the loop from elsewhere.
#pragma once

#include <ev.h>

#include <atomic>

namespace Kestrow
{
namespace Event
{

namespace Detail
{
inline void startWatcher(struct ev_loop *loop, ev_timer *w)
{
    ev_timer_start(loop, w);
}
inline void startWatcher(struct ev_loop *loop, ev_async *w)
{
    ev_async_start(loop, w);
}
inline void startWatcher(struct ev_loop *loop, ev_io *w)
{
    ev_io_start(loop, w);
}
inline void startWatcher(struct ev_loop *loop, ev_signal *w)
{
    ev_signal_start(loop, w);
}
inline void stopWatcher(struct ev_loop *loop, ev_timer *w)
{
    ev_timer_stop(loop, w);
}
inline void stopWatcher(struct ev_loop *loop, ev_async *w)
{
    ev_async_stop(loop, w);
}
inline void stopWatcher(struct ev_loop *loop, ev_io *w)
{
    ev_io_stop(loop, w);
}
inline void stopWatcher(struct ev_loop *loop, ev_signal *w)
{
    ev_signal_stop(loop, w);
}
} // namespace Detail

template <typename T>
class Watcher
{
public:
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    // starts the watcher on the loop, taking it off any other loop first; a watcher already running
    // on that loop stays as it is, a null loop stops it
    virtual void start(struct ev_loop *loop)
    {
        struct ev_loop *current = _loop.load(std::memory_order_relaxed);
        if (current != nullptr && current == loop && ev_is_active(&_watcher)) return;
        stopWatcher();
        if (loop == nullptr) return;
        Detail::startWatcher(loop, &_watcher);
        // published only once libev knows the watcher, for the one reader on other threads
        _loop.store(loop, std::memory_order_release);
    }

    virtual ~Watcher() { stopWatcher(); }

    // stops the watcher and forgets its loop; harmless on a stopped watcher
    virtual void stop() { stopWatcher(); }

protected:
    Watcher() = default;

    T _watcher;

    // the loop the watcher was started on, null while stopped
    std::atomic<struct ev_loop *> _loop{nullptr};

private:
    void stopWatcher()
    {
        // forget the loop first, so that another thread no longer reaches it
        struct ev_loop *loop = _loop.exchange(nullptr, std::memory_order_acq_rel);
        if (loop != nullptr) Detail::stopWatcher(loop, &_watcher);
    }
};

} // namespace Event
} // namespace Kestrow
