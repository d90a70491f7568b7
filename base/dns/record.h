// One resource record of a DNS answer: its type and its data (RDATA). A view: the data stay the
// caller's and must outlive the record. Used by one thread at a time.
#pragma once

#include <arpa/nameser.h>

#include <cstddef>

namespace DNS
{

class Record
{
public:
    // a record of the given type over size bytes of data
    Record(ns_type type, const unsigned char *data, size_t size) : _type(type), _data(data), _size(size) {}

    // a record as the resolver library's message parser (ns_parserr) gives it
    explicit Record(const ns_rr &record)
        : _type(static_cast<ns_type>(ns_rr_type(record))), _data(ns_rr_rdata(record)), _size(ns_rr_rdlen(record))
    {}

    virtual ~Record() = default;

    ns_type type() const { return _type; }
    size_t size() const { return _size; }
    const unsigned char *data() const { return _data; }

private:
    ns_type _type;
    const unsigned char *_data;
    size_t _size;
};

} // namespace DNS
