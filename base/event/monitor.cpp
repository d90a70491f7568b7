/*
 * Joins the object's list when made and leaves it when destroyed, unless invalidate() came first.
 */
#include "base/event/monitor.h"

namespace Kestrow
{
namespace Event
{

Monitor::Monitor(Watchable *watchable) : _watchable(watchable)
{
    if (_watchable != nullptr) _watchable->add(this);
}

Monitor::~Monitor()
{
    if (_watchable != nullptr) _watchable->remove(this);
}

} // namespace Event
} // namespace Kestrow
