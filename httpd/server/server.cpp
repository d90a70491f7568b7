/*
 * Accepts connections on plain and secure listeners and pauses all listeners when the cap is
 * reached or descriptors run out. onConnect raises the count, decrement lowers it and signals the
 * watcher, and onSynchronize then resumes accepting; the retry timer takes the same way. While
 * secure listeners exist, the server itself is the handler of new plain connections and answers
 * them with a redirect.
 */
#include "httpd/server/server.h"

#include "httpd/network/socketaddress.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/header.h"
#include "httpd/server/securelocation.h"
#include "httpd/server/timestamp.h"

#include <ev.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// how long accepting pauses when the process is out of descriptors
const double starvedPause = 0.1;
} // namespace

// The cap goes through unsigned, so -1 becomes 4294967295, which in practice is no cap, while 0
// switches the check off.
Server::Server(Kestrow::Event::Loop *loop, const Kestrow::OpenSSL::SslContext *context,
               Kestrow::Httpd::Handler *handler, int maxconnections)
    : _loop(loop), _context(context), _handler(handler),
      _max(static_cast<uint64_t>(static_cast<unsigned>(maxconnections))), _watcher(loop->loop(), this),
      _retry(this, starvedPause, 0.)
{
    // the server's own watcher never keeps the loop running
    ev_unref(_loop->loop());
}

Server::~Server()
{
    close();
    // Gives back the reference the constructor dropped, before the watcher stops, so that the
    // loop's count stays balanced.
    ev_ref(_loop->loop());
    _watcher.stop();
    _retry.stop();
}

bool Server::listen(const Kestrow::Dns::IpAddress &ip, uint16_t port, bool secure)
{
    if (secure && _context == nullptr) return false;
    // The list owns the socket once it listens, and close() deletes it; on failure it is deleted
    // here.
    auto *socket = new Kestrow::Network::TcpSocket(_loop, this);
    if (!socket->listen(ip, port, false))
    {
        delete socket;
        return false;
    }
    (secure ? _secure : _plain).push_back(socket);
    return true;
}

void Server::close()
{
    for (auto *socket : _plain) delete socket;
    for (auto *socket : _secure) delete socket;
    _plain.clear();
    _secure.clear();
}

// With listeners on 8443, 443 and 9443 the answer is 443; with 8443 and 9443 it is 9443. A
// listener whose address can't be read is passed over and leaves the earlier result in place.
uint16_t Server::port(bool secure) const
{
    const auto &list = secure ? _secure : _plain;
    uint16_t standard = secure ? 443 : 80;
    uint16_t last = 0;
    for (const auto *socket : list)
    {
        try
        {
            last = Kestrow::Network::SocketAddress(socket).port();
        }
        catch (const std::runtime_error &)
        {
            continue;
        }
        if (last == standard) return last;
    }
    return last;
}

bool Server::isSecure(const Kestrow::Network::TcpSocket *listener) const
{
    return std::find(_secure.begin(), _secure.end(), listener) != _secure.end();
}

void Server::detachAll()
{
    for (auto *socket : _plain) socket->detach();
    for (auto *socket : _secure) socket->detach();
}

void Server::resumeAll()
{
    for (auto *socket : _plain) socket->resume();
    for (auto *socket : _secure) socket->resume();
}

void Server::onConnect(Kestrow::Network::TcpSocket *listener)
{
    bool secure = isSecure(listener);
    Kestrow::Httpd::Handler *handler =
        !_secure.empty() && !secure ? static_cast<Kestrow::Httpd::Handler *>(this) : _handler;
    try
    {
        // The pointer isn't kept: the connection reports its own end through decrement(). If the
        // constructor throws, the count isn't raised.
        new Connection(this, listener->loop(), listener, secure ? _context : nullptr, handler);
    }
    catch (const Kestrow::Network::SocketError &error)
    {
        if (error.code() != EMFILE && error.code() != ENFILE) return;
        // out of descriptors: the waiting connection stays readable, so accepting would spin
        _starved = true;
        detachAll();
        _retry.set(starvedPause, 0.);
        _retry.start(_loop->loop());
        return;
    }
    catch (const std::runtime_error &)
    {
        return;
    }
    uint64_t count = ++_count;
    // Peers beyond the cap wait in the kernel's backlog until the listeners resume.
    if (_max != 0 && count >= _max) detachAll();
}

void Server::decrement()
{
    uint64_t before = _count--;
    // Only the step down from the cap has to wake the listeners: with a cap of 2, going from 2 to
    // 1 signals and from 1 to 0 doesn't. During a shortage every end signals, as it may have freed
    // a descriptor.
    if ((_max != 0 && before == _max) || _starved) _watcher.synchronize();
}

void Server::onSynchronize()
{
    // New connections may have filled the cap again between the signal and this call, so the count
    // is checked afresh.
    if (_max != 0 && _count >= _max) return;
    _starved = false;
    _retry.stop();
    resumeAll();
}

void Server::onExpired()
{
    // The timer fires once. If descriptors are still short, the next failed accept sets it again.
    onSynchronize();
}

Collector *Server::onFetch(Connection *connection, const Header &header)
{
    Features features(header);
    std::string location;
    try
    {
        // The address is built before any output is buffered, so a refused host can still get a
        // clean 404 or 400.
        location = SecureLocation(header, port(true)).text();
    }
    catch (const std::runtime_error &error)
    {
        // a host that must not reach a location line is a bad request; no host at all, not found
        connection->close(features, std::string(error.what()) == "no host header set" ? 404 : 400, "");
        return nullptr;
    }
    connection->result(features, 301);
    Timestamp stamp(time(nullptr));
    connection->header("date", 4, stamp.data(), stamp.size());
    static const char lines[] = "content-length: 0\r\nconnection: close\r\ncache-control: no-cache\r\n";
    connection->header(lines, sizeof lines - 1);
    connection->header("location", 8, location.data(), location.size());
    connection->buffer("\r\n", 2);
    connection->flush();
    connection->close();
    return nullptr;
}

Collector *Server::onHeader(Connection *, const Header &)
{
    return nullptr;
}

Endpoint *Server::onConnect(Connection *, const Header &)
{
    return nullptr;
}

} // namespace Httpd
} // namespace Kestrow
