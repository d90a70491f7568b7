/*
 * Turns both ends of a connection into NetAddress values. For a socket, getsockname gives the
 * local end and getpeername the remote end, and both results pass through fromStorage; a PROXY
 * header gives its destination as the local end and its source as the remote end. The address is
 * found before the base class is built, so a failed query throws and leaves no object behind.
 */
#include "httpd/network/socketaddress.h"

#include "httpd/network/peeraddress.h"
#include "httpd/network/proxyheader.h"
#include "httpd/network/tcpsocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace Kestrow
{
namespace Network
{

namespace
{
NetAddress fromStorage(const sockaddr_storage &storage)
{
    if (storage.ss_family == AF_INET6)
    {
        auto *six = reinterpret_cast<const sockaddr_in6 *>(&storage);
        // the kernel stores the port in network byte order: the bytes 0x1f 0x90 become 8080
        return NetAddress(DNS::Ip(&six->sin6_addr), ntohs(six->sin6_port));
    }
    if (storage.ss_family == AF_INET)
    {
        auto *four = reinterpret_cast<const sockaddr_in *>(&storage);
        return NetAddress(DNS::Ip(&four->sin_addr), ntohs(four->sin_port));
    }
    // another family, such as a UNIX socket, is no error: the result is a default NetAddress
    return NetAddress();
}
} // namespace

NetAddress SocketAddress::initialize(int fd)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &size) != 0) throw SocketError(errno);
    return fromStorage(storage);
}

SocketAddress::SocketAddress(const TcpSocket *socket) : NetAddress(initialize(socket->fd())) {}

SocketAddress::SocketAddress(const ProxyHeader &header)
    : NetAddress(header.destinationAddress(), header.destinationPort())
{}

NetAddress PeerAddress::initialize(int fd)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&storage), &size) != 0) throw SocketError(errno);
    return fromStorage(storage);
}

PeerAddress::PeerAddress(const TcpSocket *socket) : NetAddress(initialize(socket->fd())) {}

PeerAddress::PeerAddress(const ProxyHeader &header) : NetAddress(header.sourceAddress(), header.sourcePort()) {}

} // namespace Network
} // namespace Kestrow
