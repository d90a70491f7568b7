// An address made from text (numeric, or through the system resolver) or as the netmask of a
// prefix, and stepped to the next address. A plain value, used by one thread at a time.
#pragma once

#include "base/dns/ip.h"
#include "base/dns/ipmask.h"

namespace Kestrow
{
namespace Dns
{

class IpAddress : public DNS::Ip
{
public:
    // numeric text, or with lookup any name the resolver knows (the first address it gives);
    // throws GaiException; getaddrinfo may block while a name is looked up
    explicit IpAddress(const char *text, bool lookup = false);

    // the netmask of the prefix; throws std::runtime_error "invalid ip version"
    explicit IpAddress(const IpMask &mask);

    IpAddress(const DNS::Ip &ip) : DNS::Ip(ip) {}

    using DNS::Ip::operator=;

    // the next address; the highest address of a version stays as it is
    IpAddress &operator++();
    IpAddress operator++(int);
};

} // namespace Dns
} // namespace Kestrow
