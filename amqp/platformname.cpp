/*
 * Asks uname once, at construction, and keeps the joined text for later conversions.
 */
#include "amqp/platformname.h"
#include <sys/utsname.h>

namespace AMQP
{

PlatformName::PlatformName()
{
    struct utsname system;
    if (uname(&system) != 0) return;
    _name = std::string(system.sysname) + " " + system.nodename + " " + system.release + " " + system.version;
}

} // namespace AMQP
