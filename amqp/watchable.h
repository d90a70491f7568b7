#pragma once
// An object that code calling out to user callbacks can watch: when it is
// destroyed, every Monitor on it turns invalid. Not thread-safe: guards only
// against destruction during a callback on the object's own thread.
#include <vector>

namespace AMQP
{

class Monitor;

class Watchable
{
public:
    Watchable() = default;
    // Monitors watch one object; a copy starts unwatched.
    Watchable(const Watchable &) {}
    Watchable &operator=(const Watchable &) { return *this; }

    // Invalidates every monitor still watching.
    virtual ~Watchable();

    // Called by Monitor only.
    void add(Monitor *monitor) { _monitors.push_back(monitor); }
    void remove(Monitor *monitor);

private:
    std::vector<Monitor *> _monitors; // not owned
};

} // namespace AMQP
