/*
 * Tells the monitors still registered that their object is gone; remove() erases a pointer
 * wherever it occurs.
 */
#include "amqp/watchable.h"
#include <algorithm>
#include "amqp/monitor.h"

namespace AMQP
{

Watchable::~Watchable()
{
    for (Monitor *monitor : _monitors) monitor->invalidate();
}

void Watchable::remove(Monitor *monitor)
{
    _monitors.erase(std::remove(_monitors.begin(), _monitors.end(), monitor), _monitors.end());
}

} // namespace AMQP
