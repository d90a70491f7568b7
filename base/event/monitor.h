// A guard taken on the stack before a call out that may destroy a Watchable; valid() tells
// afterwards whether the object still exists. Used on the thread that owns the object.
#pragma once

#include "base/event/watchable.h"

namespace Kestrow
{
namespace Event
{

class Monitor : private Watchable::Parent
{
public:
    // watches the object (a null object gives an invalid monitor)
    explicit Monitor(Watchable *watchable);

    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    // leaves the object's list when the object still exists
    virtual ~Monitor();

    // true while the watched object exists
    bool valid() const { return _watchable != nullptr; }

private:
    void invalidate() override { _watchable = nullptr; }

    Watchable *_watchable;
};

} // namespace Event
} // namespace Kestrow
