// An address and a port (in host byte order): one end of a connection. A plain value.
#pragma once

#include "base/dns/ip.h"

namespace Kestrow
{
namespace Network
{

class NetAddress
{
public:
    // 0.0.0.0, port 0
    NetAddress() : _address(in_addr{}), _port(0) {}
    NetAddress(const DNS::Ip &address, unsigned short port) : _address(address), _port(port) {}
    virtual ~NetAddress() = default;

    const DNS::Ip &address() const { return _address; }
    unsigned short port() const { return _port; }

private:
    DNS::Ip _address;
    unsigned short _port;
};

} // namespace Network
} // namespace Kestrow
