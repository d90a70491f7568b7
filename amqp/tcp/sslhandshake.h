#pragma once
// The state of a socket that stands while the client side of the TLS handshake runs: the
// broker's certificate chain must verify against the default trust store and name the host of
// the address. What the connection sends meanwhile is kept and written right after the
// handshake. Owner's thread only.
#include <string>
#include "amqp/tcp/sslcontext.h"
#include "amqp/tcp/sslwrapper.h"
#include "amqp/tcp/tcpextstate.h"
#include "amqp/tcp/tcpoutbuffer.h"

namespace AMQP
{

class SslHandshake : public TcpExtState
{
public:
    // Sets the handshake up over socket for hostname, with the output sent so far. Takes the
    // socket over only when it succeeds; throws std::runtime_error ("failed to construct ssl
    // context", "failed to construct ssl structure", "failed to associate filedescriptor with
    // ssl socket", "no host name to verify the peer against", "unable to add host <name>", or
    // when the library cannot check host names) and leaves the socket to the caller otherwise.
    SslHandshake(TcpParent *parent, int socket, const std::string &hostname, TcpOutBuffer &&out);

    // The library's connection object, for the handler's onSecuring.
    ssl_st *ssl() const { return _ssl; }

    // Asks to watch the socket, so that the handshake starts.
    void start();

    // Closes the socket without a report: the set-up was refused, or the connection is gone.
    void abandon();

    unsigned long queued() const override { return _out.size(); }
    TcpState *process(const Monitor &monitor, int fd, int events) override;
    void send(const char *data, unsigned long size) override { _out.add(data, size); }

private:
    TcpState *fail(const Monitor &monitor, const char *message);

    SslContext _context;
    SslWrapper _ssl;
    TcpOutBuffer _out;
};

} // namespace AMQP
