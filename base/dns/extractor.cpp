/*
 * Checks a record's type and size for the derived readers, and writes its data behind a length
 * prefix.
 */
#include "base/dns/extractor.h"

#include <stdexcept>

namespace DNS
{

Extractor::Extractor(const Record &record, ns_type type, unsigned long minimum) : _record(&record)
{
    // Base constructors run first, so A and AAAA cast the data pointer only once both checks have
    // passed.
    if (record.type() != type) throw std::runtime_error("type mismatch / wrong record type");
    if (record.size() < minimum) throw std::runtime_error("record too small");
}

bool Extractor::rdata(Canonicalizer &canonicalizer) const
{
    if (!canonicalizer.add32(static_cast<unsigned int>(_record->size()))) return false;
    return canonicalizer.add(_record->data(), _record->size());
}

} // namespace DNS
