// The interface through which an IoWatcher reports a ready descriptor, on the thread of its loop.
// A Watchable, so that the dispatch can tell whether a callback destroyed the handler.
#pragma once

#include "base/event/handler.h"
#include "base/event/watchable.h"

namespace Kestrow
{
namespace Event
{

class IoHandler : public Handler, public Watchable
{
public:
    virtual ~IoHandler() = default;

    // the descriptor is ready for the libev event bits (read 1, write 2); by default calls
    // onWritable and then onReadable, the latter only while the handler still exists
    virtual void onActive(int fd, int events);

    // the descriptor is readable
    virtual void onReadable(int fd) { (void)fd; }

    // the descriptor is writable
    virtual void onWritable(int fd) { (void)fd; }
};

} // namespace Event
} // namespace Kestrow
