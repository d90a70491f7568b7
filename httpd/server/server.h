// The root of the HTTP library: owns the listening sockets, turns each incoming connection into a
// Connection bound to the application's handler, and stops accepting while the number of open
// connections stands at its cap. With secure listeners, plain requests are redirected to https.
// Used by the thread of its loop; it must outlive every connection it made.
#pragma once

#include "base/dns/ipaddress.h"
#include "base/dns/iprange.h"
#include "base/event/loop.h"
#include "base/event/synchandler.h"
#include "base/event/syncwatcher.h"
#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "httpd/network/tcphandler.h"
#include "httpd/network/tcpsocket.h"
#include "httpd/server/fixedheaders.h"
#include "httpd/server/handler.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Kestrow
{
namespace OpenSSL
{
class SslContext;
} // namespace OpenSSL

namespace Httpd
{

class Server : public Kestrow::Network::TcpHandler,
               public Kestrow::Event::SyncHandler,
               public Kestrow::Httpd::Handler,
               public Kestrow::Event::TimerHandler
{
public:
    // handler and loop are not owned; context (may be null) enables secure listeners; at most
    // maxconnections connections at a time (0: no cap). Opens no socket.
    Server(Kestrow::Event::Loop *loop, const Kestrow::OpenSSL::SslContext *context, Kestrow::Httpd::Handler *handler,
           int maxconnections);
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // closes every listener; open connections are left alone and must end before the server goes
    virtual ~Server();

    // opens one listener; false for a secure one without a context, or when binding fails
    bool listen(const Kestrow::Dns::IpAddress &ip, uint16_t port, bool secure = false);

    // closes every listener; connections go on
    void close();

    // the local port of the listeners of that kind: the first on the scheme's default port, else
    // the last one; 0 when there is none
    uint16_t port(bool secure) const;

    // a connection ended; called exactly once by each
    void decrement();

    // the connections that exist now
    uint64_t count() const { return _count.load(); }

    // peers in this range start their connections with a PROXY header
    void trust(const Kestrow::Dns::IpRange &range) { _trusted.push_back(range); }

    const std::vector<Kestrow::Dns::IpRange> &trusted() const { return _trusted; }
    const FixedHeaders &fixed() const { return _fixed; }

private:
    void onConnect(Kestrow::Network::TcpSocket *listener) override;
    void onSynchronize() override;

    // the pause after a shortage of descriptors is over: accepting resumes
    void onExpired() override;

    // the redirect of requests on plain listeners while secure ones exist
    Collector *onFetch(Connection *connection, const Header &header) override;
    Collector *onHeader(Connection *connection, const Header &header) override;
    Endpoint *onConnect(Connection *connection, const Header &header) override;

    bool isSecure(const Kestrow::Network::TcpSocket *listener) const;
    void detachAll();
    void resumeAll();

    Kestrow::Event::Loop *_loop; // not owned
    std::vector<Kestrow::Network::TcpSocket *> _plain;
    std::vector<Kestrow::Network::TcpSocket *> _secure;
    const Kestrow::OpenSSL::SslContext *_context;
    Kestrow::Httpd::Handler *_handler; // not owned
    std::atomic<uint64_t> _count{0};
    uint64_t _max;
    std::vector<Kestrow::Dns::IpRange> _trusted;
    Kestrow::Event::SyncWatcher _watcher;
    FixedHeaders _fixed;

    // out of descriptors: accepting waits for a connection to end, or for this timer
    std::atomic<bool> _starved{false};
    Kestrow::Event::TimerWatcher _retry;
};

} // namespace Httpd
} // namespace Kestrow
