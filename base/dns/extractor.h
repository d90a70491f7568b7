// Base of the typed record readers: checks a record's type and size. Holds a pointer to the
// record, which must outlive the reader.
#pragma once

#include "base/dns/canonicalizer.h"
#include "base/dns/record.h"

namespace DNS
{

class Extractor
{
public:
    // throws std::runtime_error "type mismatch / wrong record type" or "record too small"
    Extractor(const Record &record, ns_type type, unsigned long minimum);
    virtual ~Extractor() = default;

    // appends the data length (32 bits, network byte order) and the data; false when that fails
    virtual bool rdata(Canonicalizer &canonicalizer) const;

protected:
    const Record *_record;
};

} // namespace DNS
