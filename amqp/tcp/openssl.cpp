/*
 * Forwards each call to a TLS library function found by name at run time. Every wrapper keeps its
 * own static binding, created from the current handle on the first call and reused afterwards. A
 * failed lookup is kept too, so loading the library later does not help a function that was
 * already tried. Calling a missing function throws, while the presence checks and SSL_up_ref test
 * the binding instead.
 */
#include "amqp/tcp/openssl.h"
#include <atomic>
#include "amqp/tcp/function.h"

namespace AMQP
{

namespace
{

// Atomic because one thread may set the handle while another makes its first call.
std::atomic<void *> bindingHandle{nullptr};

void *handle()
{
    return bindingHandle.load();
}

} // namespace

// Affects only functions not yet called; existing bindings keep their address, so the handle has
// to be set before the first TLS use.
void openssl(void *handle)
{
    bindingHandle.store(handle);
}

namespace OpenSSL
{

// one function-local binding per function, made on its first call
#define AMQP_OPENSSL_CALL(signature, name, ...)                                                                        \
    static const Function<signature> function(handle(), name);                                                         \
    return function(__VA_ARGS__)

bool valid()
{
    static const Function<ssl_ctx_st *(const ssl_method_st *)> function(handle(), "SSL_CTX_new");
    return function.valid();
}

// Lets a caller find out beforehand whether SSL_add1_host would throw.
bool verifiesHosts()
{
    static const Function<int(ssl_st *, const char *)> function(handle(), "SSL_add1_host");
    return function.valid();
}

const ssl_method_st *TLS_client_method()
{
    static const Function<const ssl_method_st *()> later(handle(), "TLS_client_method");
    // The older name is looked up only when the newer one is absent.
    if (later) return later();
    AMQP_OPENSSL_CALL(const ssl_method_st *(), "SSLv23_client_method");
}

int SSL_up_ref(ssl_st *ssl)
{
    static const Function<int(ssl_st *)> function(handle(), "SSL_up_ref");
    return function ? function(ssl) : 0;
}

ssl_ctx_st *SSL_CTX_new(const ssl_method_st *method)
{
    AMQP_OPENSSL_CALL(ssl_ctx_st * (const ssl_method_st *), "SSL_CTX_new", method);
}

void SSL_CTX_free(ssl_ctx_st *context)
{
    AMQP_OPENSSL_CALL(void(ssl_ctx_st *), "SSL_CTX_free", context);
}

// OpenSSL offers settings such as the context mode as macros over this function; macros have no
// symbol to look up, so the command number is passed directly.
long SSL_CTX_ctrl(ssl_ctx_st *context, int command, long larg, void *parg)
{
    AMQP_OPENSSL_CALL(long(ssl_ctx_st *, int, long, void *), "SSL_CTX_ctrl", context, command, larg, parg);
}

int SSL_CTX_set_default_verify_paths(ssl_ctx_st *context)
{
    AMQP_OPENSSL_CALL(int(ssl_ctx_st *), "SSL_CTX_set_default_verify_paths", context);
}

ssl_st *SSL_new(ssl_ctx_st *context)
{
    AMQP_OPENSSL_CALL(ssl_st * (ssl_ctx_st *), "SSL_new", context);
}

void SSL_free(ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(void(ssl_st *), "SSL_free", ssl);
}

int SSL_set_fd(ssl_st *ssl, int fd)
{
    AMQP_OPENSSL_CALL(int(ssl_st *, int), "SSL_set_fd", ssl, fd);
}

void SSL_set_connect_state(ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(void(ssl_st *), "SSL_set_connect_state", ssl);
}

// The per-connection counterpart, through which the server name for the handshake can be set,
// again a macro in OpenSSL.
long SSL_ctrl(ssl_st *ssl, int command, long larg, void *parg)
{
    AMQP_OPENSSL_CALL(long(ssl_st *, int, long, void *), "SSL_ctrl", ssl, command, larg, parg);
}

void SSL_set_verify(ssl_st *ssl, int mode, int (*callback)(int, x509_store_ctx_st *))
{
    AMQP_OPENSSL_CALL(void(ssl_st *, int, int (*)(int, x509_store_ctx_st *)), "SSL_set_verify", ssl, mode, callback);
}

int SSL_add1_host(ssl_st *ssl, const char *hostname)
{
    AMQP_OPENSSL_CALL(int(ssl_st *, const char *), "SSL_add1_host", ssl, hostname);
}

void SSL_set_hostflags(ssl_st *ssl, unsigned int flags)
{
    AMQP_OPENSSL_CALL(void(ssl_st *, unsigned int), "SSL_set_hostflags", ssl, flags);
}

int SSL_do_handshake(ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(int(ssl_st *), "SSL_do_handshake", ssl);
}

int SSL_read(ssl_st *ssl, void *buffer, int size)
{
    AMQP_OPENSSL_CALL(int(ssl_st *, void *, int), "SSL_read", ssl, buffer, size);
}

int SSL_write(ssl_st *ssl, const void *buffer, int size)
{
    AMQP_OPENSSL_CALL(int(ssl_st *, const void *, int), "SSL_write", ssl, buffer, size);
}

int SSL_pending(const ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(int(const ssl_st *), "SSL_pending", ssl);
}

// Depends on the calling thread's error queue, so it belongs right after the failed operation on
// the same thread, with ERR_clear_error called before that operation.
int SSL_get_error(const ssl_st *ssl, int result)
{
    AMQP_OPENSSL_CALL(int(const ssl_st *, int), "SSL_get_error", ssl, result);
}

int SSL_shutdown(ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(int(ssl_st *), "SSL_shutdown", ssl);
}

int SSL_get_shutdown(const ssl_st *ssl)
{
    AMQP_OPENSSL_CALL(int(const ssl_st *), "SSL_get_shutdown", ssl);
}

int SSL_use_certificate_file(ssl_st *ssl, const char *file, int type)
{
    AMQP_OPENSSL_CALL(int(ssl_st *, const char *, int), "SSL_use_certificate_file", ssl, file, type);
}

void ERR_clear_error()
{
    AMQP_OPENSSL_CALL(void(), "ERR_clear_error");
}

void ERR_print_errors_cb(int (*callback)(const char *text, size_t size, void *user), void *user)
{
    AMQP_OPENSSL_CALL(void(int (*)(const char *, size_t, void *), void *), "ERR_print_errors_cb", callback, user);
}

} // namespace OpenSSL
} // namespace AMQP
