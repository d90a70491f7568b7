/*
 * Reads a version 2 PROXY header from a descriptor or builds one from two addresses. Either way
 * _header receives 16 fixed bytes and then an address block whose size depends on the family; read
 * also stores what follows the block as type, length and value entries. The accessors decode these
 * bytes at each call. read throws when the header is short or fails a check, so no object with a
 * partial header comes into being.
 */
#include "httpd/network/proxyheader.h"

#include "httpd/network/tcpsocket.h"
#include "httpd/network/timedsocket.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Network
{

namespace
{
const unsigned char signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

size_t blocksize(int family)
{
    switch (family)
    {
    // Two addresses and two ports of 2 bytes each: 2 * 4 + 4 = 12 here, and 2 * 16 + 4 = 36 for
    // IPv6 below.
    case 1: return 12;
    case 2: return 36;
    case 3: return 216;
    default: return 0;
    }
}

// The high byte comes first: 0x1F 0x90 gives 8080. The length fields are decoded with this too.
unsigned short port(const unsigned char *bytes)
{
    return static_cast<unsigned short>(bytes[0] << 8 | bytes[1]);
}
} // namespace

ProxyHeader::ProxyHeader(const TcpSocket *socket, double seconds)
{
    read(socket->fd(), seconds);
}

ProxyHeader::ProxyHeader(int fd, double seconds)
{
    read(fd, seconds);
}

void ProxyHeader::read(int fd, double seconds)
{
    TimedSocket timed(fd, seconds);

    ssize_t got = timed.read(_header, 16);
    if (got < 0) throw std::runtime_error(std::strerror(errno));
    if (got < 16) throw std::runtime_error("HAProxy header is not available");

    // The family sets the size before anything is checked. An unknown one gives 0, so this read
    // asks for at most 216 bytes.
    size_t block = blocksize(family());
    got = timed.read(_header + 16, block);
    if (got < 0) throw std::runtime_error(std::strerror(errno));
    if (static_cast<size_t>(got) < block) throw std::runtime_error("HAProxy header was not available");

    size_t length = port(_header + 14);
    int version = _header[12] >> 4;
    // The length covers the address block and the entries after it, so it may not be below the
    // block's size; this also keeps the subtraction below from wrapping. An IPv4 header of length
    // 20 leaves 20 - 12 = 8 bytes of entries.
    bool valid = std::memcmp(_header, signature, sizeof signature) == 0 && version == 2 &&
                 (command() == Local || command() == Proxy) && family() < 4 && (_header[13] & 0x0f) < 3 &&
                 length >= block;
    if (!valid) throw std::runtime_error("HAProxy header is not correct");

    if (length == block) return;
    _tlvsize = length - block;
    _tlvs.reset(new unsigned char[_tlvsize]);
    got = timed.read(_tlvs.get(), _tlvsize);
    if (got < 0 || static_cast<size_t>(got) != _tlvsize)
    {
        throw std::runtime_error("Haproxy value vector was malformed or incomplete");
    }
}

ProxyHeader::ProxyHeader(const DNS::Ip &source, unsigned short sourceport, const DNS::Ip &destination,
                         unsigned short destinationport)
{
    if (source.version() != destination.version()) throw std::runtime_error("ip version mismatch");
    if (source.version() != 4 && source.version() != 6) throw std::runtime_error("unsupported ip version");
    size_t length = source.version() == 4 ? 4 : 16;
    std::memcpy(_header, signature, sizeof signature);
    _header[12] = 0x21;
    _header[13] = source.version() == 4 ? 0x11 : 0x21;
    _header[14] = 0;
    // This gives 12 or 36, the same as blocksize for the family, so the upper length byte can stay
    // 0.
    _header[15] = static_cast<unsigned char>(2 * length + 4);
    unsigned char *block = _header + 16;
    std::memcpy(block, source.bytes(), length);
    std::memcpy(block + length, destination.bytes(), length);
    block[2 * length] = static_cast<unsigned char>(sourceport >> 8);
    block[2 * length + 1] = static_cast<unsigned char>(sourceport);
    block[2 * length + 2] = static_cast<unsigned char>(destinationport >> 8);
    block[2 * length + 3] = static_cast<unsigned char>(destinationport);
}

size_t ProxyHeader::size() const
{
    return 16 + blocksize(family());
}

// Each length is checked before offset moves past it, so offset stays within _tlvsize and the
// subtractions cannot wrap. For the bytes 04 00 01 41 20 00 01 01, the first entry moves offset to
// 4, and the second has type 0x20 and the value 1, so the result is true. The first entry of that
// type with a value decides; an empty one is passed over.
bool ProxyHeader::secure() const
{
    size_t offset = 0;
    while (_tlvsize - offset >= 3)
    {
        unsigned char type = _tlvs[offset];
        size_t length = port(&_tlvs[offset + 1]);
        offset += 3;
        if (length > _tlvsize - offset) return false;
        if (type == 0x20 && length > 0) return _tlvs[offset] != 0;
        offset += length;
    }
    return false;
}

DNS::Ip ProxyHeader::sourceAddress() const
{
    if (family() == 1) return DNS::Ip(reinterpret_cast<const in_addr *>(_header + 16));
    if (family() == 2) return DNS::Ip(reinterpret_cast<const in6_addr *>(_header + 16));
    return DNS::Ip(in_addr{});
}

DNS::Ip ProxyHeader::destinationAddress() const
{
    if (family() == 1) return DNS::Ip(reinterpret_cast<const in_addr *>(_header + 16 + 4));
    if (family() == 2) return DNS::Ip(reinterpret_cast<const in6_addr *>(_header + 16 + 16));
    return DNS::Ip(in_addr{});
}

unsigned short ProxyHeader::sourcePort() const
{
    // The ports follow both addresses, at 2 * 4 = 8 in an IPv4 block and 2 * 16 = 32 in an IPv6
    // one, source first.
    if (family() == 1) return port(_header + 16 + 8);
    if (family() == 2) return port(_header + 16 + 32);
    return 0;
}

unsigned short ProxyHeader::destinationPort() const
{
    if (family() == 1) return port(_header + 16 + 10);
    if (family() == 2) return port(_header + 16 + 34);
    return 0;
}

} // namespace Network
} // namespace Kestrow
