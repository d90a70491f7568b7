/*
 * Ties a libev I/O watcher to its handler through the watcher's data pointer, which the static
 * callback casts back to IoHandler.
 */
#include "base/event/iowatcher.h"

namespace Kestrow
{
namespace Event
{

IoWatcher::IoWatcher(struct ev_loop *loop, IoHandler *handler, int fd, int events)
{
    ev_io_init(&_watcher, &IoWatcher::callback, fd, events);
    _watcher.data = handler;
    start(loop);
}

void IoWatcher::set(int events)
{
    struct ev_loop *loop = _loop.load(std::memory_order_relaxed);
    if (loop != nullptr) ev_io_stop(loop, &_watcher);
    // libev allows ev_io_set only on a stopped watcher, hence the stop and restart around it.
    ev_io_set(&_watcher, _watcher.fd, events);
    if (loop != nullptr) ev_io_start(loop, &_watcher);
}

void IoWatcher::callback(struct ev_loop *, ev_io *watcher, int events)
{
    static_cast<IoHandler *>(watcher->data)->onActive(watcher->fd, events);
}

} // namespace Event
} // namespace Kestrow
