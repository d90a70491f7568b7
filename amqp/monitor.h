#pragma once
// Taken on the stack before a call that may run user code, and asked
// afterwards whether the watched object still exists. Same thread as the
// object it watches.
#include "amqp/watchable.h"

namespace AMQP
{

class Monitor
{
public:
    // Watches watchable (not owned; may be null, which is invalid at once).
    explicit Monitor(Watchable *watchable) : _watchable(watchable)
    {
        if (_watchable) _watchable->add(this);
    }
    Monitor(const Monitor &other) : Monitor(other._watchable) {}
    Monitor &operator=(const Monitor &other);

    virtual ~Monitor()
    {
        if (_watchable) _watchable->remove(this);
    }

    // The watched object has not been destroyed.
    bool valid() const { return _watchable != nullptr; }

    // Forgets the watched object; called by its destructor.
    void invalidate() { _watchable = nullptr; }

private:
    Watchable *_watchable;
};

} // namespace AMQP
