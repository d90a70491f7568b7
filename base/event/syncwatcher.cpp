#include "base/event/syncwatcher.h"

namespace Kestrow
{
namespace Event
{

SyncWatcher::SyncWatcher(struct ev_loop *loop, SyncHandler *handler) : _handler(handler)
{
    ev_async_init(&_watcher, &SyncWatcher::callback);
    _watcher.data = this;
    start(loop);
}

void SyncWatcher::synchronize()
{
    // the loop pointer is atomic because stop() may clear it on the loop's thread meanwhile; a
    // send that loses that race reaches a stopped watcher, which libev ignores
    struct ev_loop *loop = _loop.load(std::memory_order_acquire);
    if (loop != nullptr) ev_async_send(loop, &_watcher);
}

void SyncWatcher::callback(struct ev_loop *, ev_async *watcher, int)
{
    auto *self = static_cast<SyncWatcher *>(watcher->data);
    self->_handler->onSynchronize(self);
}

} // namespace Event
} // namespace Kestrow
