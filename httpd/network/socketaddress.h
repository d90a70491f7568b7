// The local end of a connection: from the socket, or the destination of a PROXY header.
#pragma once

#include "httpd/network/netaddress.h"

namespace Kestrow
{
namespace Network
{

class ProxyHeader;
class TcpSocket;

class SocketAddress : public NetAddress
{
public:
    // getsockname of the socket; throws SocketError with the strerror text when it fails
    explicit SocketAddress(const TcpSocket *socket);

    // the header's destination address and port
    explicit SocketAddress(const ProxyHeader &header);

    // the local end of a descriptor; throws SocketError
    static NetAddress initialize(int fd);

private:
    explicit SocketAddress(const NetAddress &address) : NetAddress(address) {}
};

} // namespace Network
} // namespace Kestrow
