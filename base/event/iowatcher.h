// A libev I/O watcher on one descriptor that calls an IoHandler when the descriptor is ready; the
// descriptor stays the caller's. Used by the thread that runs its loop.
#pragma once

#include "base/event/iohandler.h"
#include "base/event/watcher.h"

namespace Kestrow
{
namespace Event
{

class IoWatcher : public Watcher<ev_io>
{
public:
    // watches fd for the libev event bits (read 1, write 2); started at once when a loop is given
    IoWatcher(struct ev_loop *loop, IoHandler *handler, int fd, int events);

    // new event bits for the same descriptor; a running watcher goes on, a stopped one stays stopped
    void set(int events);

    static void callback(struct ev_loop *loop, ev_io *watcher, int events);
};

} // namespace Event
} // namespace Kestrow
