/*
 * Ends a TLS connection by exchanging close notifications, one attempt per socket event. While the
 * library wants to read or write, the state stays and renews its watch; a finished exchange, an
 * error or an exception leads through proceed() to the closed state.
 */
#include "amqp/tcp/sslshutdown.h"
#include "amqp/monitor.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpparent.h"

namespace AMQP
{

SslShutdown::SslShutdown(TcpExtState *state, SslWrapper &&ssl) : TcpExtState(state), _ssl(std::move(ssl))
{
    _parent->onIdle(this, _socket, readable | writable);
}

TcpState *SslShutdown::proceed(const Monitor &monitor)
{
    (void)monitor;
    return new TcpClosed(_parent);
}

TcpState *SslShutdown::process(const Monitor &monitor, int fd, int events)
{
    (void)events;
    if (fd != _socket || _socket == -1) return this;
    try
    {
        // SSL_get_error also looks at the thread's error queue, so an old entry would make a mere
        // wait look like a failure.
        OpenSSL::ERR_clear_error();
        // the first call sends the notification, the second waits for the broker's
        int result = OpenSSL::SSL_shutdown(_ssl);
        if (result == 0)
        {
            OpenSSL::ERR_clear_error();
            result = OpenSSL::SSL_shutdown(_ssl);
        }
        if (result == 1) return proceed(monitor);
        if (result < 0)
        {
            int error = OpenSSL::SSL_get_error(_ssl, result);
            if (error == OpenSSL::SSL_ERROR_WANT_READ)
            {
                _parent->onIdle(this, _socket, readable);
                return this;
            }
            if (error == OpenSSL::SSL_ERROR_WANT_WRITE)
            {
                _parent->onIdle(this, _socket, readable | writable);
                return this;
            }
        }
        // A second result of 0 ends here too, without waiting further.
        return proceed(monitor);
    }
    catch (const std::exception &)
    {
        // the close is ending anyway: the socket goes without the exchange
        return proceed(monitor);
    }
}

} // namespace AMQP
