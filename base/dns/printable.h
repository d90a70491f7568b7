// The text form of one address, in a buffer of its own. A plain value.
#pragma once

#include "base/dns/ip.h"

#include <cstddef>
#include <ostream>

namespace DNS
{

class Printable
{
public:
    // inet_ntop of the address; throws std::runtime_error with the strerror text when it fails
    explicit Printable(const Ip &ip);

    Printable(const Printable &that) = default;
    virtual ~Printable() = default;

    // the terminated text and its length
    const char *data() const { return _buffer; }
    size_t size() const;

private:
    // the longest IPv6 text and its terminating zero
    char _buffer[46];
};

std::ostream &operator<<(std::ostream &stream, const Printable &printable);

} // namespace DNS
