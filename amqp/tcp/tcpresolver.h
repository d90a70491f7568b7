#pragma once
// The first state of every connection: a worker thread resolves the host and connects a
// socket, then wakes the owning loop through a pipe; the loop joins it and moves on to the
// connected state. The worker touches only its own socket and error text, which the owner
// reads after the join. Everything else here is the owner's thread only.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>
#include <netdb.h>
#include "amqp/tcp/connectionorder.h"
#include "amqp/tcp/pipe.h"
#include "amqp/tcp/tcpextstate.h"
#include "amqp/tcp/tcpoutbuffer.h"

namespace AMQP
{

class TcpResolver : public TcpExtState
{
public:
    // Starts the worker, then watches the pipe. A time-out below 1 second counts as 1. Throws
    // std::runtime_error when no pipe can be made, std::system_error when no thread can start;
    // then nothing is left with the handler.
    TcpResolver(TcpParent *parent, std::string hostname, uint16_t port, bool secure, int timeout,
                const ConnectionOrder &order);

    // Waits for the worker (every address it still tries), then closes a socket it made.
    ~TcpResolver() override;

    unsigned long queued() const override { return _out.size(); }
    TcpState *process(const Monitor &monitor, int fd, int events) override;
    void send(const char *data, unsigned long size) override { _out.add(data, size); }

    // Tries the addresses in order, each for at most timeout seconds; returns the first socket
    // that stands (non-blocking, close-on-exec, keep-alive on) or -1, with error holding the
    // last failure's text. Any thread.
    static int connect(const std::vector<const addrinfo *> &addresses, int timeout, std::string &error);

private:
    void run();
    void unwatch();

    // The TLS handshake over the socket that stands, once the handler agreed to it.
    TcpState *secure(const Monitor &monitor);

    std::string _hostname;
    bool _secure;
    uint16_t _port;
    int _timeout;
    Pipe _pipe;
    bool _watching = false;
    std::string _error;   // written by the worker, read after the join
    int _connecting = -1; // the worker's socket, taken over after the join
    TcpOutBuffer _out;
    ConnectionOrder _order;
    std::thread _thread;
};

} // namespace AMQP
