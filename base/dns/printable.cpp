/*
 * Formats an address with inet_ntop into the object's own buffer and writes that text to streams.
 */
#include "base/dns/printable.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace DNS
{

Printable::Printable(const Ip &ip)
{
    // The casts choose the conversion operator of Ip that fits the version. Sixteen bytes hold the
    // longest IPv4 text, 15 characters and the terminating zero.
    const char *result = ip.version() == 4
                             ? inet_ntop(AF_INET, static_cast<const in_addr *>(ip), _buffer, 16)
                             : inet_ntop(AF_INET6, static_cast<const in6_addr *>(ip), _buffer, sizeof _buffer);
    if (result == nullptr) throw std::runtime_error(std::strerror(errno));
}

size_t Printable::size() const
{
    return std::strlen(_buffer);
}

std::ostream &operator<<(std::ostream &stream, const Printable &printable)
{
    return stream.write(printable.data(), static_cast<std::streamsize>(printable.size()));
}

} // namespace DNS
