#pragma once
// One OpenSSL connection (SSL) over a connected socket, set to the client or the server side of
// the handshake. A client always verifies its peer: the chain against the context's trusted
// certificates and the host name it connects to, or DANE records. The owner runs the handshake,
// reads, writes and shutdown on ssl(); used on the owner's loop thread only.
#include <string>

#include "tls/openssl.h"
#include "tls/tlsarecords.h"

namespace Kestrow
{
namespace OpenSSL
{

class SslContext;

class Connection
{
public:
    // A connection over fd from context. A client sends hostname as the server name and
    // requires a certificate that verifies and names that host (no partial wildcards); a client
    // without a host name is refused. A server asks for no client certificate. Throws
    // std::runtime_error with OpenSSL's reason (or a text of its own when OpenSSL has none),
    // "unable to add host <name>", or "no host name to verify the peer against".
    Connection(const SslContext &context, int fd, const char *hostname);

    // A client connection authenticated by the DANE records of the service: name is the peer's
    // host name, base the TLSA base domain. Only DANE-TA and DANE-EE records count; without one
    // that OpenSSL accepts the connection is refused ("no usable TLSA record"). Throws
    // std::runtime_error as above, with OpenSSL's full error text for refused records.
    Connection(const SslContext &context, int fd, const Dns::TlsaRecords &records, const char *name, const char *base);

    virtual ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // the OpenSSL connection, owned, never null
    SSL *ssl() const { return _ssl; }

    // true when DANE records authenticate the peer
    bool verify() const { return _verify; }

private:
    void create(const SslContext &context);
    void attach(bool client, int fd);

    SSL *_ssl = nullptr;
    bool _verify = false;
};

// OpenSSL's reason text for the first error queued on this thread, else fallback
std::string reason(const char *fallback);

// OpenSSL's full error text for the first error queued on this thread, else fallback
std::string errorText(const char *fallback);

} // namespace OpenSSL
} // namespace Kestrow
