// Fuzz target: the PROXY header a balancer sends before anything else. The bytes wait in a socket
// whose writing end is shut, so the reader sees them and then the end of the stream, as from a
// peer that sent them and stopped. A header that reads must be the input's own first bytes.
#include "httpd/network/peeraddress.h"
#include "httpd/network/proxyheader.h"
#include "httpd/network/socketaddress.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) abort();
    // the largest header, and a little: what follows is never read
    size_t sent = std::min<size_t>(size, 16 + 216 + 65535 + 16);
    int buffer = static_cast<int>(sent) + 4096;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    ssize_t written = sent > 0 ? send(pair[1], data, sent, MSG_NOSIGNAL) : 0;
    shutdown(pair[1], SHUT_WR);
    try
    {
        Kestrow::Network::ProxyHeader header(pair[0], 1.0);
        size_t wire = header.size();
        if (written < 0 || static_cast<size_t>(written) < wire + header.tlvsize()) abort();
        if (std::memcmp(header.data(), data, wire) != 0) abort();
        if (header.tlvsize() > 0 && std::memcmp(header.tlvs(), data + wire, header.tlvsize()) != 0) abort();
        (void)header.secure();
        Kestrow::Network::SocketAddress local(header);
        Kestrow::Network::PeerAddress peer(header);
        (void)local.port();
        (void)peer.address().version();
    }
    catch (const std::runtime_error &)
    {}
    close(pair[0]);
    close(pair[1]);
    return 0;
}
