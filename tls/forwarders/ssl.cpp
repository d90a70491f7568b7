// TLS contexts, connections and ciphers.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif

#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

namespace
{

// the start of OpenSSL 1.0's context structure: the cipher list is its second field
struct Context10
{
    // This field is not read; it stands here to give ciphers its offset, 8 bytes in with 8-byte
    // pointers.
    const SSL_METHOD *method;
    // Read by SSL_CTX_get_ciphers when the library exports no accessor. The pointer is the
    // context's own list and not a copy.
    STACK *ciphers;
};

} // namespace

// The two method forwarders below choose their symbol inside the static's initialiser, so the
// choice is made once and holds for the process. It can rely on openssl10() because library()
// returns only after the set-up has finished. Under 1.0 the SSLv23 names are, despite their
// spelling, the methods that negotiate the protocol version.
KESTROW_OPENSSL_FORWARD(SSL *, SSL_new, (SSL_CTX * context), (context))
KESTROW_OPENSSL_FORWARD_RELEASE(const SSL_METHOD *, TLS_client_method, "SSLv23_client_method", "TLS_client_method", (),
                                ())
KESTROW_OPENSSL_FORWARD_RELEASE(const SSL_METHOD *, TLS_server_method, "SSLv23_server_method", "TLS_server_method", (),
                                ())
KESTROW_OPENSSL_FORWARD(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *method), (method))

int SSL_CTX_set_security_level(SSL_CTX *context, int level)
{
    // Bound with a void result because OpenSSL's function returns nothing; the int result is made
    // up here.
    static const Dynamic::OptionalFunction<void(SSL_CTX *, int)> bound(library(), "SSL_CTX_set_security_level");
    // This differs from the 1 below so that a caller can tell that no level was applied.
    if (!bound) return -1;
    bound(context, level);
    // This says that the call was made, not that the library accepted the level.
    return 1;
}

KESTROW_OPENSSL_FORWARD(int, SSL_CTX_use_certificate, (SSL_CTX * context, X509 *certificate), (context, certificate))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_use_certificate_file, (SSL_CTX * context, const char *file, int type),
                        (context, file, type))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_use_certificate_chain_file, (SSL_CTX * context, const char *file), (context, file))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * context, const char *file, int type),
                        (context, file, type))
KESTROW_OPENSSL_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX * context, int command, long larg, void *parg),
                        (context, command, larg, parg))

long SSL_CTX_set_options(SSL_CTX *context, long options)
{
    // a macro over the control function in 1.0
    if (library().openssl10()) return SSL_CTX_ctrl(context, SSL_CTRL_OPTIONS, options, nullptr);
    // This static stands after the early return on purpose: OpenSSL 1.0 exports no such symbol,
    // and reaching the strict binding there would throw.
    static const Dynamic::Function<long(SSL_CTX *, long)> bound(library(), "SSL_CTX_set_options");
    return bound(context, options);
}

// This entry exists beside SSL_CTX_ctrl because a function pointer cannot portably travel through
// the void * of that call. The caller casts its callback to void (*)(), and the command tells the
// library the real type.
KESTROW_OPENSSL_FORWARD(long, SSL_CTX_callback_ctrl, (SSL_CTX * context, int command, void (*callback)()),
                        (context, command, callback))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_set_cipher_list, (SSL_CTX * context, const char *list), (context, list))

int SSL_CTX_set_ciphersuites(SSL_CTX *context, const char *suites)
{
    // The absence of the symbol is remembered like its presence, so the lookup is not repeated at
    // later calls.
    static const Dynamic::OptionalFunction<int(SSL_CTX *, const char *)> bound(library(), "SSL_CTX_set_ciphersuites");
    // OpenSSL also returns 0 for a list it rejects, so 0 alone does not tell a bad list from a
    // missing function.
    return bound ? bound(context, suites) : 0;
}

// The accessor is preferred and the structure is read directly only without it. On either path the
// list belongs to the context: it must not be freed and must not be used after the context is
// gone.
STACK *SSL_CTX_get_ciphers(const SSL_CTX *context)
{
    // Missing in OpenSSL 1.0, which is the one layout that Context10 describes.
    static const Dynamic::OptionalFunction<STACK *(const SSL_CTX *)> bound(library(), "SSL_CTX_get_ciphers");
    if (bound) return bound(context);
    // Only the direct read needs this check, as it would dereference the null pointer.
    if (context == nullptr) return nullptr;
    return reinterpret_cast<const Context10 *>(context)->ciphers;
}

// SSL_CTX_dane_enable is bound strictly and throws where the symbol is missing. supportsDane()
// looks for that very symbol without throwing, so it can be asked first.
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * context), (context))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_load_verify_locations,
                        (SSL_CTX * context, const char *file, const char *directory), (context, file, directory))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_check_private_key, (const SSL_CTX *context), (context))
KESTROW_OPENSSL_FORWARD(int, SSL_CTX_dane_enable, (SSL_CTX * context), (context))
KESTROW_OPENSSL_FORWARD(void, SSL_CTX_free, (SSL_CTX * context), (context))
KESTROW_OPENSSL_FORWARD(void, SSL_free, (SSL * ssl), (ssl))
KESTROW_OPENSSL_FORWARD(int, SSL_get_error, (const SSL *ssl, int result), (ssl, result))
KESTROW_OPENSSL_FORWARD(int, SSL_get_shutdown, (const SSL *ssl), (ssl))
KESTROW_OPENSSL_FORWARD(int, SSL_set_fd, (SSL * ssl, int fd), (ssl, fd))
KESTROW_OPENSSL_FORWARD(void, SSL_set_connect_state, (SSL * ssl), (ssl))
KESTROW_OPENSSL_FORWARD(void, SSL_set_accept_state, (SSL * ssl), (ssl))
KESTROW_OPENSSL_FORWARD(SSL_CTX *, SSL_set_SSL_CTX, (SSL * ssl, SSL_CTX *context), (ssl, context))
KESTROW_OPENSSL_FORWARD(long, SSL_ctrl, (SSL * ssl, int command, long larg, void *parg), (ssl, command, larg, parg))

int SSL_read(SSL *ssl, void *buffer, int size)
{
    // Written out instead of using the macro because the result is needed after the call, to know
    // how many bytes were filled.
    static const Dynamic::Function<int(SSL *, void *, int)> bound(library(), "SSL_read");
    int result = bound(ssl, buffer, size);
#ifdef VALGRIND_MAKE_MEM_DEFINED
    // the memory checker cannot follow the bytes through the library's assembly ciphers
    if (result > 0) (void)VALGRIND_MAKE_MEM_DEFINED(buffer, result);
#endif
    // Zero and negative results pass through untouched, for SSL_get_error needs the exact value.
    return result;
}

KESTROW_OPENSSL_FORWARD(int, SSL_write, (SSL * ssl, const void *buffer, int size), (ssl, buffer, size))
KESTROW_OPENSSL_FORWARD(int, SSL_get_read_ahead, (const SSL *ssl), (ssl))
KESTROW_OPENSSL_FORWARD(void, SSL_set_read_ahead, (SSL * ssl, int yes), (ssl, yes))
KESTROW_OPENSSL_FORWARD(int, SSL_pending, (const SSL *ssl), (ssl))

int SSL_has_pending(const SSL *ssl)
{
    // SSL_pending above counts only the bytes of records already decrypted, so it can report 0
    // while this function reports 1.
    static const Dynamic::OptionalFunction<int(const SSL *)> bound(library(), "SSL_has_pending");
    return bound ? bound(ssl) : 0;
}

// SSL_get1_peer_certificate below tries the older name first. OpenSSL 3 made that name a macro and
// exports only the new one, so there the optional binding stays empty and the second is used. The
// caller owns a reference in both cases.
KESTROW_OPENSSL_FORWARD(int, SSL_do_handshake, (SSL * ssl), (ssl))
KESTROW_OPENSSL_FORWARD(int, SSL_shutdown, (SSL * ssl), (ssl))
KESTROW_OPENSSL_FORWARD(const char *, SSL_get_servername, (const SSL *ssl, int type), (ssl, type))
KESTROW_OPENSSL_FORWARD(const char *, SSL_get_cipher_list, (const SSL *ssl, int priority), (ssl, priority))
KESTROW_OPENSSL_FORWARD(const SSL_CIPHER *, SSL_get_current_cipher, (const SSL *ssl), (ssl))
KESTROW_OPENSSL_FORWARD(const char *, SSL_CIPHER_get_name, (const SSL_CIPHER *cipher), (cipher))
KESTROW_OPENSSL_FORWARD(int, SSL_CIPHER_get_bits, (const SSL_CIPHER *cipher, int *bits), (cipher, bits))
KESTROW_OPENSSL_FORWARD(const char *, SSL_CIPHER_get_version, (const SSL_CIPHER *cipher), (cipher))
KESTROW_OPENSSL_FORWARD(uint32_t, SSL_CIPHER_get_id, (const SSL_CIPHER *cipher), (cipher))
KESTROW_OPENSSL_FORWARD(char *, SSL_CIPHER_description, (const SSL_CIPHER *cipher, char *buffer, int size),
                        (cipher, buffer, size))
KESTROW_OPENSSL_FORWARD(long, SSL_get_verify_result, (const SSL *ssl), (ssl))
KESTROW_OPENSSL_FORWARD_OLDER(X509 *, SSL_get1_peer_certificate, "SSL_get_peer_certificate", (const SSL *ssl), (ssl))
KESTROW_OPENSSL_FORWARD(int, SSL_dane_enable, (SSL * ssl, const char *base), (ssl, base))
KESTROW_OPENSSL_FORWARD(int, SSL_add1_host, (SSL * ssl, const char *hostname), (ssl, hostname))
KESTROW_OPENSSL_FORWARD(int, SSL_dane_tlsa_add,
                        (SSL * ssl, uint8_t usage, uint8_t selector, uint8_t matching, const unsigned char *data,
                         size_t size),
                        (ssl, usage, selector, matching, data, size))
KESTROW_OPENSSL_FORWARD(unsigned long, SSL_dane_set_flags, (SSL * ssl, unsigned long flags), (ssl, flags))
KESTROW_OPENSSL_FORWARD(void, SSL_set_hostflags, (SSL * ssl, unsigned int flags), (ssl, flags))
KESTROW_OPENSSL_FORWARD(void, SSL_set_verify, (SSL * ssl, int mode, SSL_verify_cb callback), (ssl, mode, callback))

} // namespace OpenSSL
} // namespace Kestrow
