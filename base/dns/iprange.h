// A range of addresses: a base address and a prefix. A plain value.
#pragma once

#include "base/dns/ip.h"
#include "base/dns/ipmask.h"

namespace Kestrow
{
namespace Dns
{

class IpRange
{
public:
    IpRange(const DNS::Ip &base, const IpMask &mask) : _base(base), _mask(mask) {}
    virtual ~IpRange() = default;

    // the address has the base's version and equals it under the netmask; throws
    // std::runtime_error "invalid ip version" when the mask's version is neither 4 nor 6
    bool contains(const DNS::Ip &ip) const;

    const DNS::Ip &base() const { return _base; }
    const IpMask &mask() const { return _mask; }

private:
    DNS::Ip _base;
    IpMask _mask;
};

} // namespace Dns
} // namespace Kestrow
