/*
 * Tests membership by masking copies of both addresses and comparing them, so neither the range
 * nor the argument changes.
 */
#include "base/dns/iprange.h"

#include "base/dns/ipaddress.h"

namespace Kestrow
{
namespace Dns
{

bool IpRange::contains(const DNS::Ip &ip) const
{
    if (ip.version() != _base.version()) return false;
    if (ip.version() != 4 && ip.version() != 6) return false;
    IpAddress mask(_mask);
    DNS::Ip base(_base), other(ip);
    base &= mask;
    other &= mask;
    return base == other;
}

} // namespace Dns
} // namespace Kestrow
