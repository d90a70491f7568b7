// The remote end of a connection: from the socket, or the source of a PROXY header.
#pragma once

#include "httpd/network/netaddress.h"

namespace Kestrow
{
namespace Network
{

class ProxyHeader;
class TcpSocket;

class PeerAddress : public NetAddress
{
public:
    // getpeername of the socket; throws SocketError with the strerror text when it fails
    explicit PeerAddress(const TcpSocket *socket);

    // the header's source address and port
    explicit PeerAddress(const ProxyHeader &header);

    // the remote end of a descriptor; throws SocketError
    static NetAddress initialize(int fd);

private:
    explicit PeerAddress(const NetAddress &address) : NetAddress(address) {}
};

} // namespace Network
} // namespace Kestrow
