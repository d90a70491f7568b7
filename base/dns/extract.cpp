/*
 * Picks the reader by record type and copies the address out before the temporary reader is gone.
 */
#include "base/dns/extract.h"

#include "base/dns/a.h"
#include "base/dns/aaaa.h"

#include <stdexcept>

namespace DNS
{

Ip extract(const Record &record)
{
    if (record.type() == ns_t_a) return A(record).ip();
    if (record.type() == ns_t_aaaa) return AAAA(record).ip();
    throw std::runtime_error("Ips can only be extracted from A and AAAA records");
}

} // namespace DNS
