#pragma once
// The state that sends the TLS close notification and waits for the broker's, then ends the
// socket. Owner's thread only.
#include "amqp/tcp/sslwrapper.h"
#include "amqp/tcp/tcpextstate.h"

namespace AMQP
{

class SslShutdown : public TcpExtState
{
public:
    // Takes over the socket of state and the TLS connection; asks to watch the socket.
    SslShutdown(TcpExtState *state, SslWrapper &&ssl);

    TcpState *process(const Monitor &monitor, int fd, int events) override;

    // The state after the TLS close: the socket ends with it.
    virtual TcpState *proceed(const Monitor &monitor);

private:
    SslWrapper _ssl;
};

} // namespace AMQP
