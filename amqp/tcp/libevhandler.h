#pragma once
// A TcpHandler that drives its connections on one libev loop: an I/O watcher per descriptor a
// connection asks to watch, and one timer per connection that ends a connection not ready
// within 60 seconds, sends heartbeats every half interval and ends the connection when the
// broker stays silent for one and a half intervals. Only the thread that runs the loop may use
// it, and it must outlive every connection that uses it.
#include <memory>
#include <vector>
#include <ev.h>
#include "amqp/tcp/tcphandler.h"

namespace AMQP
{

class LibEvHandler : public TcpHandler
{
public:
    // loop is not owned; priority is given to every watcher this handler makes.
    explicit LibEvHandler(struct ev_loop *loop, int priority = 0);
    ~LibEvHandler() override;

    LibEvHandler(const LibEvHandler &) = delete;
    LibEvHandler &operator=(const LibEvHandler &) = delete;

    // Accepts the broker's interval and arms the heartbeat schedule. A subclass that overrides
    // this, onDetached or monitor calls these versions from its own.
    unsigned short onNegotiate(TcpConnection *connection, unsigned short interval) override;
    void onDetached(TcpConnection *connection) override;
    void monitor(TcpConnection *connection, int fd, int events) override;

private:
    class Wrapper;
    class Watcher;

    Wrapper *find(TcpConnection *connection) const;
    Wrapper *make(TcpConnection *connection);

    struct ev_loop *_loop;
    std::vector<std::unique_ptr<Wrapper>> _wrappers;
    int _priority;
};

} // namespace AMQP
