#include "amqp/tcp/sslhandshake.h"
#include <unistd.h>
#include "amqp/monitor.h"
#include "amqp/tcp/callout.h"
#include "amqp/tcp/sslconnected.h"
#include "amqp/tcp/sslerrorprinter.h"
#include "amqp/tcp/sslshutdown.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpparent.h"

namespace AMQP
{

SslHandshake::SslHandshake(TcpParent *parent, int socket, const std::string &hostname, TcpOutBuffer &&out)
    : TcpExtState(parent), _context(OpenSSL::TLS_client_method()), _ssl(_context), _out(std::move(out))
{
    OpenSSL::SSL_CTX_set_default_verify_paths(_context);
    OpenSSL::SSL_set_connect_state(_ssl);
    // the broker must prove who it is: an empty name would clear the names to check, and a
    // library without host checks could only verify the chain
    if (hostname.empty()) throw std::runtime_error("no host name to verify the peer against");
    if (!OpenSSL::verifiesHosts())
        throw std::runtime_error("the TLS library cannot verify host names: OpenSSL 1.1.0 or later is needed");
    OpenSSL::SSL_ctrl(_ssl, OpenSSL::SSL_CTRL_SET_TLSEXT_HOSTNAME, OpenSSL::TLSEXT_NAMETYPE_host_name,
                      const_cast<char *>(hostname.c_str()));
    OpenSSL::SSL_set_verify(_ssl, OpenSSL::SSL_VERIFY_PEER, nullptr);
    if (OpenSSL::SSL_add1_host(_ssl, hostname.c_str()) == 0) throw std::runtime_error("unable to add host " + hostname);
    OpenSSL::SSL_set_hostflags(_ssl, OpenSSL::X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (OpenSSL::SSL_set_fd(_ssl, socket) == 0)
        throw std::runtime_error("failed to associate filedescriptor with ssl socket");
    _socket = socket;
}

void SslHandshake::start()
{
    _parent->onIdle(this, _socket, writable);
}

void SslHandshake::abandon()
{
    if (_socket == -1) return;
    ::close(_socket);
    _socket = -1;
}

TcpState *SslHandshake::fail(const Monitor &monitor, const char *message)
{
    callOut([&] { _parent->onError(this, message, true); });
    return monitor.valid() ? new TcpClosed(_parent) : nullptr;
}

TcpState *SslHandshake::process(const Monitor &monitor, int fd, int events)
{
    (void)events;
    if (fd != _socket || _socket == -1) return this;
    std::string failure;
    try
    {
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_do_handshake(_ssl);
        if (result == 1)
        {
            bool accepted = callOut([&] { return _parent->onSecured(this, _ssl); });
            if (!monitor.valid()) return nullptr;
            if (accepted) return new SslConnected(this, std::move(_ssl), std::move(_out));
            callOut([&] { _parent->onError(this, "TLS connection has been rejected", true); });
            if (!monitor.valid()) return nullptr;
            return new SslShutdown(this, std::move(_ssl));
        }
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
        // a certificate that does not verify ends here, with the library's reason
        failure = SslErrorPrinter(error).data();
    }
    catch (const Escaped &escaped)
    {
        // the handler threw: on to whoever runs the loop; this state may be gone
        std::rethrow_exception(escaped.error);
    }
    catch (const std::exception &error)
    {
        // a function missing from the library, or no memory: the connection fails, the loop
        // goes on
        failure = error.what();
    }
    try
    {
        return fail(monitor, failure.c_str());
    }
    catch (const Escaped &escaped)
    {
        std::rethrow_exception(escaped.error);
    }
}

} // namespace AMQP
