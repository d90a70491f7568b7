#include "base/event/iohandler.h"

#include "base/event/monitor.h"

#include <ev.h>

namespace Kestrow
{
namespace Event
{

void IoHandler::onActive(int fd, int events)
{
    // the common single events need no monitor
    if (events == EV_READ) return onReadable(fd);
    if (events == EV_WRITE) return onWritable(fd);
    if (events == 0) return;

    // writing first lets a handler flush before it reads; either call may destroy this object
    Monitor monitor(this);
    if (events & EV_WRITE) onWritable(fd);
    if (monitor.valid() && (events & EV_READ)) onReadable(fd);
}

} // namespace Event
} // namespace Kestrow
