/*
 * Resolves text to an address, turns a prefix length into a netmask and steps an address by one.
 * Results are stored through assign4 and assign6 of the base class, so an IPv6 result of the
 * mapped form becomes IPv4; only the IPv4 step writes its four bytes directly.
 */
#include "base/dns/ipaddress.h"

#include "base/dns/gaiexception.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Dns
{

IpAddress::IpAddress(const char *text, bool lookup)
{
    addrinfo hints{};
    hints.ai_flags = lookup ? 0 : AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    int code = getaddrinfo(text, nullptr, &hints, &result);
    if (code != 0) throw GaiException(code, nullptr);

    if (result->ai_family == AF_INET)
    {
        assign4(reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr));
    }
    else if (result->ai_family == AF_INET6)
    {
        assign6(reinterpret_cast<const unsigned char *>(&reinterpret_cast<sockaddr_in6 *>(result->ai_addr)->sin6_addr));
    }
    else
    {
        // The exception frees the list it is given, because this path never reaches the
        // freeaddrinfo below.
        throw GaiException(EAI_FAMILY, result);
    }
    freeaddrinfo(result);
}

IpAddress::IpAddress(const IpMask &mask)
{
    int bits = mask.bits();
    if (mask.version() == 4)
    {
        // Zero bits are handled apart because shifting a 32-bit value by 32 is undefined. For 24
        // bits, (1 << 8) - 1 is 0xff and its complement 0xffffff00, which is 255.255.255.0.
        uint32_t value = bits <= 0 ? 0 : bits >= 32 ? 0xffffffffu : ~((1u << (32 - bits)) - 1);
        uint32_t network = htonl(value);
        assign4(reinterpret_cast<const unsigned char *>(&network));
    }
    else if (mask.version() == 6)
    {
        unsigned char bytes[16] = {};
        for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8)
        {
            // For 20 bits this gives 0xff, 0xff, then 0xff << 4 cut to 0xf0; the remaining bytes
            // keep their zeros.
            bytes[i] = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
        }
        assign6(bytes);
    }
    else
    {
        throw std::runtime_error("invalid ip version");
    }
}

IpAddress &IpAddress::operator++()
{
    if (_version == 4)
    {
        uint32_t network;
        std::memcpy(&network, _address, 4);
        uint32_t value = ntohl(network);
        if (value == 0xffffffffu) return *this;
        network = htonl(value + 1);
        std::memcpy(_address, &network, 4);
    }
    else if (_version == 6)
    {
        unsigned char bytes[16];
        std::memcpy(bytes, _address, 16);
        int i = 15;
        while (i >= 0 && bytes[i] == 0xff) --i;
        if (i < 0) return *this;
        ++bytes[i];
        // The bytes after i were all 0xff and carry over: ::1:ffff becomes ::2:0.
        for (int j = i + 1; j < 16; ++j) bytes[j] = 0;
        // The step can reach the mapped form: ::fffe:ffff:ffff goes to ::ffff:0:0, held as
        // 0.0.0.0.
        assign6(bytes);
    }
    return *this;
}

IpAddress IpAddress::operator++(int)
{
    IpAddress before(*this);
    ++*this;
    return before;
}

} // namespace Dns
} // namespace Kestrow
