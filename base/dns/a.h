// The reader of an A record (type 1): the IPv4 address in its first four data bytes.
#pragma once

#include "base/dns/extractor.h"
#include "base/dns/ip.h"

namespace DNS
{

class A : public Extractor
{
public:
    // throws what Extractor throws
    explicit A(const Record &record)
        : Extractor(record, ns_t_a, 4), _ip(reinterpret_cast<const in_addr *>(record.data()))
    {}

    const Ip &ip() const { return _ip; }

private:
    Ip _ip;
};

} // namespace DNS
