#pragma once
// One OpenSSL context (SSL_CTX) for a server or a client; connections are made from it. Built on
// one thread and then only read, by OpenSSL too, which may use it from several threads at once.
#include "tls/openssl.h"

namespace Kestrow
{
namespace OpenSSL
{

class SslContext
{
public:
    enum Mode
    {
        server = 0,
        daneClient = 1, // a client context with DANE enabled
        client = 2
    };

    // SSL 3.0 off and moving write buffers accepted; client contexts trust the system's default
    // certificates. Throws the missing-method std::runtime_error without OpenSSL (or, for
    // daneClient, with one older than 1.1.0). context() is null when OpenSSL made none.
    explicit SslContext(Mode mode);

    // true: SslContext(client), false: SslContext(server)
    explicit SslContext(bool clientSide);

    // a server context serving the chain and the key of two PEM files; check_private_key()
    // tells whether they loaded
    SslContext(const char *chain, const char *key);

    // a server context limited to the protocol versions from minimum to maximum (OpenSSL's
    // version numbers, TLS1_2_VERSION ...); throws std::runtime_error "invalid min version for
    // context" or "invalid max version for context" when the library refuses one
    SslContext(int minimum, int maximum);

    virtual ~SslContext();

    SslContext(const SslContext &) = delete;
    SslContext &operator=(const SslContext &) = delete;

    // the OpenSSL context, owned; null for an unusable one
    SSL_CTX *context() const { return _context; }

    // true for client contexts
    bool isClient() const { return _client; }

    // OpenSSL's security level; nothing with a library without levels
    void set_security_level(int level);

    // true when the context exists and holds a private key that fits its certificate
    bool check_private_key() const;

    // OpenSSL's results (1 on success); 0 on a null context
    int set_cipher_list(const char *list);
    int set_ciphersuites(const char *suites);
    int set_CAfile(const char *file);
    int set_CAdir(const char *directory);

private:
    SSL_CTX *_context = nullptr;
    bool _client = false;
};

} // namespace OpenSSL
} // namespace Kestrow
