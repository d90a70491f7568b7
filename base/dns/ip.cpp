/*
 * Builds addresses from text, socket structures and DNS records, and combines them bit by bit. The
 * bytes from these sources end in assign4 or assign6, and assign6 passes a mapped address on to
 * assign4, so version 6 never goes with the form ::ffff:a.b.c.d. The operators that change bytes
 * in place send an IPv6 result through assign6 again to keep that rule.
 */
#include "base/dns/ip.h"

#include "base/dns/a.h"
#include "base/dns/aaaa.h"
#include "base/dns/extract.h"
#include "base/dns/printable.h"

#include <netdb.h>

#include <cstring>
#include <stdexcept>

namespace DNS
{

bool isv4mapped(const unsigned char *bytes)
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, prefix, sizeof prefix) == 0;
}

Ip::Ip(const char *text)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &result) != 0) throw std::runtime_error("invalid IP address supplied");

    // Zero marks a family that neither branch handles, so that the list can be freed before the
    // throw below.
    _version = 0;
    if (result->ai_family == AF_INET)
    {
        assign4(reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr));
    }
    else if (result->ai_family == AF_INET6)
    {
        assign6(reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in6 *>(result->ai_addr)->sin6_addr));
    }
    freeaddrinfo(result);
    if (_version == 0) throw std::runtime_error("wrong IP protocol version supplied");
}

Ip::Ip(const in_addr *address)
{
    assign4(reinterpret_cast<const unsigned char *>(address));
}

Ip::Ip(const in_addr &address) : Ip(&address) {}

Ip::Ip(const in6_addr *address)
{
    assign6(reinterpret_cast<const unsigned char *>(address));
}

Ip::Ip(const in6_addr &address) : Ip(&address) {}

Ip::Ip(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
    {
        assign4(reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(address)->sin_addr));
    }
    else if (address->sa_family == AF_INET6)
    {
        assign6(reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr));
    }
    else
    {
        throw std::runtime_error("wrong type");
    }
}

Ip::Ip(const A &record) : Ip(record.ip()) {}

Ip::Ip(const AAAA &record) : Ip(record.ip()) {}

Ip::Ip(const Record &record) : Ip(extract(record)) {}

Ip &Ip::operator=(const in6_addr *address)
{
    assign6(reinterpret_cast<const unsigned char *>(address));
    return *this;
}

Ip Ip::operator~() const
{
    unsigned char bytes[16];
    // All sixteen bytes are flipped, but for IPv4 the constructor below reads only the first four,
    // so the tail of the result stays zero.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(~_address[i]);
    if (_version == 6) return Ip(reinterpret_cast<const in6_addr *>(bytes));
    return Ip(reinterpret_cast<const in_addr *>(bytes));
}

// an IPv6 result of the mapped form is held as IPv4, as everywhere else
Ip &Ip::operator|=(const Ip &that)
{
    if (_version != that._version) return *this;
    size_t size = _version == 6 ? 16 : 4;
    for (size_t i = 0; i < size; ++i) _address[i] |= that._address[i];
    // Source and target are the same array here, which assign6 allows. For example ::ff00:0:0 |
    // ::ff:0:0 gives ::ffff:0:0, which is then held as 0.0.0.0.
    if (_version == 6) assign6(_address);
    return *this;
}

Ip &Ip::operator&=(const Ip &that)
{
    if (_version != that._version) return *this;
    size_t size = _version == 6 ? 16 : 4;
    for (size_t i = 0; i < size; ++i) _address[i] &= that._address[i];
    // Clearing bits can produce the mapped form too: ffff::ffff:c000:207 & ::ffff:ffff:ffff:ffff
    // leaves ::ffff:c000:207, held as 192.0.2.7.
    if (_version == 6) assign6(_address);
    return *this;
}

bool Ip::operator==(const Ip &that) const
{
    if (_version != that._version) return false;
    return std::memcmp(_address, that._address, _version == 6 ? 16 : 4) == 0;
}

void Ip::assign4(const unsigned char *bytes)
{
    _version = 4;
    std::memcpy(_address, bytes, 4);
    std::memset(_address + 4, 0, 12);
}

void Ip::assign6(const unsigned char *bytes)
{
    // the bytes may be our own (operator= with our own pointer): copy first
    unsigned char copy[16];
    std::memcpy(copy, bytes, 16);
    // The IPv4 address is the last four of the sixteen bytes.
    if (isv4mapped(copy)) return assign4(copy + 12);
    _version = 6;
    std::memcpy(_address, copy, 16);
}

std::ostream &operator<<(std::ostream &stream, const Ip &ip)
{
    return stream << Printable(ip);
}

} // namespace DNS
