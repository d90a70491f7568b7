/*
 * Moves a monitor's registration from one watched object to another; either may be null.
 */
#include "amqp/monitor.h"

namespace AMQP
{

Monitor &Monitor::operator=(const Monitor &other)
{
    if (this == &other || _watchable == other._watchable) return *this;
    // Unregisters first, so the old object no longer holds a pointer to this monitor.
    if (_watchable) _watchable->remove(this);
    _watchable = other._watchable;
    if (_watchable) _watchable->add(this);
    return *this;
}

} // namespace AMQP
