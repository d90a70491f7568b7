// The address of an A or AAAA record.
#pragma once

#include "base/dns/ip.h"
#include "base/dns/record.h"

namespace DNS
{

// throws std::runtime_error "Ips can only be extracted from A and AAAA records" for any other
// type, and what the readers throw
Ip extract(const Record &record);

} // namespace DNS
