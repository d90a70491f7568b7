// The reader of an AAAA record (type 28): the IPv6 address in its sixteen data bytes, folded to
// IPv4 when it is a mapped one.
#pragma once

#include "base/dns/extractor.h"
#include "base/dns/ip.h"

namespace DNS
{

class AAAA : public Extractor
{
public:
    // throws what Extractor throws
    explicit AAAA(const Record &record)
        : Extractor(record, ns_t_aaaa, 16), _ip(reinterpret_cast<const in6_addr *>(record.data()))
    {}

    const Ip &ip() const { return _ip; }

private:
    Ip _ip;
};

} // namespace DNS
