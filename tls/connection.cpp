/*
 * Builds an SSL object over a socket that is already connected, and frees it again. Both
 * constructors take the same path: create makes the object from the context, the peer checks are
 * set on it, and attach picks the side of the handshake and binds the descriptor. The checks come
 * before attach, so they are in force by the time the owner starts the handshake. Failures become
 * exceptions whose text comes from OpenSSL's error queue of the calling thread, which is why the
 * queue is cleared before the calls whose errors are read.
 */
#include "tls/connection.h"

#include <stdexcept>

#include "tls/sslcontext.h"

namespace Kestrow
{
namespace OpenSSL
{

// Takes the oldest error off the queue, so a second call reports the next one. A code OpenSSL has
// no text for gives fallback, which must not be null because it becomes a std::string.
std::string reason(const char *fallback)
{
    unsigned long error = ERR_get_error();
    const char *text = error != 0 ? ERR_reason_error_string(error) : nullptr;
    return text != nullptr && *text != '\0' ? text : fallback;
}

std::string errorText(const char *fallback)
{
    unsigned long error = ERR_get_error();
    if (error == 0) return fallback;
    // OpenSSL's own buffer is shared by every thread: the text goes into one of ours
    char buffer[256] = {};
    // This call is given no length and may fill 256 bytes, so the buffer must not be made smaller.
    ERR_error_string(error, buffer);
    return buffer[0] != '\0' ? buffer : fallback;
}

Connection::Connection(const SslContext &context, int fd, const char *hostname)
{
    // Stands outside the try block: when create throws there is no SSL object to free yet.
    create(context);
    try
    {
        if (context.isClient())
        {
            // an empty name would clear the names to check: the peer would go unauthenticated
            if (hostname == nullptr || *hostname == '\0')
                throw std::runtime_error("no host name to verify the peer against");
            SSL_ctrl(_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(hostname));
            // With this mode a failed chain or name check ends the client's handshake; the null
            // callback leaves OpenSSL's verdict as it is.
            SSL_set_verify(_ssl, SSL_VERIFY_PEER, nullptr);
            if (SSL_add1_host(_ssl, hostname) == 0)
                throw std::runtime_error(std::string("unable to add host ") + hostname);
            // Still accepts "*.example.com" for a whole label, but not "w*.example.com".
            SSL_set_hostflags(_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        }
        attach(context.isClient(), fd);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the SSL object is
        // freed here.
        SSL_free(_ssl);
        throw;
    }
}

Connection::Connection(const SslContext &context, int fd, const Dns::TlsaRecords &records, const char *name,
                       const char *base)
{
    create(context);
    try
    {
        if (name == nullptr || *name == '\0') throw std::runtime_error("no host name to verify the peer against");
        ERR_clear_error();
        // Must precede SSL_dane_tlsa_add, which needs DANE enabled on the connection. It also
        // makes base the first name to check and the server name to send, so no separate SSL_ctrl
        // call is made here; name is then added beside it.
        if (SSL_dane_enable(_ssl, base) <= 0) throw std::runtime_error(errorText("unable to enable DANE"));
        // A matching usage 3 record pins the peer's own certificate, so its names are not
        // compared; with usage 2 they still are.
        SSL_dane_set_flags(_ssl, DANE_FLAG_NO_DANE_EE_NAMECHECKS);
        if (SSL_add1_host(_ssl, name) == 0) throw std::runtime_error(std::string("unable to add host ") + name);
        SSL_set_hostflags(_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        for (const Dns::TlsaRecord &record : records)
        {
            // PKIX usages need the chain checks this connection does not make of them
            if (record.usage != 2 && record.usage != 3) continue;
            ERR_clear_error();
            int result =
                SSL_dane_tlsa_add(_ssl, record.usage, record.selector, record.matching,
                                  reinterpret_cast<const unsigned char *>(record.data.data()), record.data.size());
            // A result of 0 means OpenSSL cannot use the record, and the loop goes on. With usages
            // 1, 3 and 3, where the second record gives 0 and the third 1, the first is skipped
            // and the third alone sets _verify.
            if (result > 0) _verify = true;
            if (result < 0) throw std::runtime_error(errorText("unable to add a TLSA record"));
        }
        // without a record to check the peer against, a connection would be encrypted but not
        // authenticated: it is refused instead
        if (!_verify) throw std::runtime_error("no usable TLSA record");
        SSL_set_verify(_ssl, SSL_VERIFY_PEER, nullptr);
        attach(true, fd);
    }
    catch (...)
    {
        SSL_free(_ssl);
        throw;
    }
}

Connection::~Connection()
{
    // SSL_set_fd does not hand over the descriptor, so it stays open here and closing it is left
    // to whoever passed it in.
    SSL_free(_ssl);
}

void Connection::create(const SslContext &context)
{
    ERR_clear_error();
    _ssl = SSL_new(context.context());
    if (_ssl == nullptr) throw std::runtime_error(reason("unable to create a TLS connection"));
}

// Sets the role and the socket but sends nothing; the handshake is run later through ssl().
void Connection::attach(bool client, int fd)
{
    if (client)
        SSL_set_connect_state(_ssl);
    else
        SSL_set_accept_state(_ssl);
    ERR_clear_error();
    if (SSL_set_fd(_ssl, fd) == 0) throw std::runtime_error(reason("unable to attach the socket to TLS"));
}

} // namespace OpenSSL
} // namespace Kestrow
