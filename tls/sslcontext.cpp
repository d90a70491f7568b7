/*
 * Makes and configures one OpenSSL context and forwards later settings to it. The bool and PEM
 * file constructors delegate to the Mode constructor, while the one with a version range builds
 * its own context and refuses a null one with an exception. Elsewhere a context that could not be
 * made stays a null pointer, and the setters and check_private_key() test for it before they call
 * the library. Settings belong before the first connection is made.
 */
#include "tls/sslcontext.h"

#include <stdexcept>

namespace Kestrow
{
namespace OpenSSL
{

SslContext::SslContext(Mode mode) : _context(nullptr), _client(mode != server)
{
    // Both client and daneClient take the client method; DANE is switched on further down.
    const SSL_METHOD *method = mode == server ? TLS_server_method() : TLS_client_method();
    _context = SSL_CTX_new(method);
    if (_context == nullptr) return;
    try
    {
        SSL_CTX_set_options(_context, SSL_OP_NO_SSLv3);
        // a write that has to be repeated may come from another address with the same bytes
        SSL_CTX_ctrl(_context, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
        if (_client) SSL_CTX_set_default_verify_paths(_context);
        if (mode == daneClient) SSL_CTX_dane_enable(_context);
    }
    catch (...)
    {
        // A constructor that throws never gets its destructor run, so the context has to be freed
        // here.
        SSL_CTX_free(_context);
        throw;
    }
}

SslContext::SslContext(bool clientSide) : SslContext(clientSide ? client : server) {}

SslContext::SslContext(const char *chain, const char *key) : SslContext(server)
{
    if (_context == nullptr) return;
    // A file that does not load throws nothing here; the caller learns of it from
    // check_private_key().
    try
    {
        (void)SSL_CTX_use_certificate_chain_file(_context, chain);
        (void)SSL_CTX_use_PrivateKey_file(_context, key, SSL_FILETYPE_PEM);
        SSL_CTX_ctrl(_context, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    }
    catch (...)
    {
        // the delegated constructor has completed, so the destructor runs too: it must find
        // nothing left to free
        SSL_CTX_free(_context);
        _context = nullptr;
        throw;
    }
}

SslContext::SslContext(int minimum, int maximum) : _context(nullptr), _client(false)
{
    _context = SSL_CTX_new(TLS_server_method());
    try
    {
        // A null context is reported with this message too. The minimum goes first, so it is the
        // one named when both versions are refused.
        if (_context == nullptr || SSL_CTX_ctrl(_context, SSL_CTRL_SET_MIN_PROTO_VERSION, minimum, nullptr) == 0)
            throw std::runtime_error("invalid min version for context");
        if (SSL_CTX_ctrl(_context, SSL_CTRL_SET_MAX_PROTO_VERSION, maximum, nullptr) == 0)
            throw std::runtime_error("invalid max version for context");
        SSL_CTX_ctrl(_context, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    }
    catch (...)
    {
        // No constructor has completed here, so the destructor will not run after the rethrow.
        if (_context != nullptr) SSL_CTX_free(_context);
        throw;
    }
}

SslContext::~SslContext()
{
    if (_context != nullptr) SSL_CTX_free(_context);
}

void SslContext::set_security_level(int level)
{
    if (_context != nullptr) SSL_CTX_set_security_level(_context, level);
}

bool SslContext::check_private_key() const
{
    return _context != nullptr && SSL_CTX_check_private_key(_context) == 1;
}

int SslContext::set_cipher_list(const char *list)
{
    return _context != nullptr ? SSL_CTX_set_cipher_list(_context, list) : 0;
}

int SslContext::set_ciphersuites(const char *suites)
{
    return _context != nullptr ? SSL_CTX_set_ciphersuites(_context, suites) : 0;
}

int SslContext::set_CAfile(const char *file)
{
    return _context != nullptr ? SSL_CTX_load_verify_locations(_context, file, nullptr) : 0;
}

int SslContext::set_CAdir(const char *directory)
{
    return _context != nullptr ? SSL_CTX_load_verify_locations(_context, nullptr, directory) : 0;
}

} // namespace OpenSSL
} // namespace Kestrow
