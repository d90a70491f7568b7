// A PROXY protocol version 2 header (binary form), read from a freshly accepted socket within a
// time limit or built from two addresses. It owns a copy of its TLV bytes.
#pragma once

#include "base/dns/ip.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Kestrow
{
namespace Network
{

class TcpSocket;

class ProxyHeader
{
public:
    enum Command
    {
        Local = 0,
        Proxy = 1
    };

    // reads a header from the socket's descriptor, waiting at most seconds; throws
    // std::runtime_error on every failure (the texts of the reader)
    ProxyHeader(const TcpSocket *socket, double seconds);

    // reads a header from a descriptor, as above
    ProxyHeader(int fd, double seconds);

    // a PROXY header over TCP without TLVs; throws std::runtime_error "ip version mismatch" or
    // "unsupported ip version"
    ProxyHeader(const DNS::Ip &source, unsigned short sourceport, const DNS::Ip &destination,
                unsigned short destinationport);

    ProxyHeader(const ProxyHeader &) = delete;
    ProxyHeader &operator=(const ProxyHeader &) = delete;
    virtual ~ProxyHeader() = default;

    // the client said its connection to the balancer was TLS (the SSL TLV's client flags)
    bool secure() const;

    // LOCAL or PROXY
    int command() const { return _header[12] & 0x0f; }

    // the address family nibble: 0 unspecified, 1 IPv4, 2 IPv6, 3 UNIX
    int family() const { return _header[13] >> 4; }

    // the source and destination address and port; 0.0.0.0 and 0 for other families
    DNS::Ip sourceAddress() const;
    DNS::Ip destinationAddress() const;
    unsigned short sourcePort() const;
    unsigned short destinationPort() const;

    // the wire form of the header and its address block (without TLVs), and its size
    const unsigned char *data() const { return _header; }
    size_t size() const;

    // the TLV bytes
    const unsigned char *tlvs() const { return _tlvs.get(); }
    size_t tlvsize() const { return _tlvsize; }

private:
    void read(int fd, double seconds);

    // header and address block back to back, as on the wire
    unsigned char _header[16 + 216] = {};
    std::unique_ptr<unsigned char[]> _tlvs;
    size_t _tlvsize = 0;
};

} // namespace Network
} // namespace Kestrow
