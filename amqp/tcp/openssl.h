#pragma once
// The functions of the TLS library that the transport uses, under OpenSSL's names. The library
// is never linked nor opened here: each function is looked up on its first call among the
// symbols the process has loaded already, so TLS works only when libssl is present in the
// process. Any thread may call them; a function that was not found throws
// std::bad_function_call, except where a fallback is named.
#include <cstddef>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct x509_store_ctx_st;

namespace AMQP
{

// Where the functions bound after this call are looked up (null: the process's global scope).
void openssl(void *handle);

namespace OpenSSL
{

// OpenSSL's constants that the transport passes
constexpr int SSL_ERROR_NONE = 0;
constexpr int SSL_ERROR_SSL = 1;
constexpr int SSL_ERROR_WANT_READ = 2;
constexpr int SSL_ERROR_WANT_WRITE = 3;
constexpr int SSL_ERROR_SYSCALL = 5;
constexpr int SSL_CTRL_MODE = 33;
constexpr long SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER = 2;
constexpr int SSL_CTRL_SET_TLSEXT_HOSTNAME = 55;
constexpr long TLSEXT_NAMETYPE_host_name = 0;
constexpr int SSL_VERIFY_PEER = 1;
constexpr unsigned int X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS = 4;

// True when a TLS library is present in the process (SSL_CTX_new is found).
bool valid();

// True when the library can check the host name a certificate names (1.1.0 and later).
bool verifiesHosts();

// falls back to SSLv23_client_method (OpenSSL 1.0)
const ssl_method_st *TLS_client_method();
// 0 when the library lacks it
int SSL_up_ref(ssl_st *ssl);

ssl_ctx_st *SSL_CTX_new(const ssl_method_st *method);
void SSL_CTX_free(ssl_ctx_st *context);
long SSL_CTX_ctrl(ssl_ctx_st *context, int command, long larg, void *parg);
int SSL_CTX_set_default_verify_paths(ssl_ctx_st *context);
ssl_st *SSL_new(ssl_ctx_st *context);
void SSL_free(ssl_st *ssl);
int SSL_set_fd(ssl_st *ssl, int fd);
void SSL_set_connect_state(ssl_st *ssl);
long SSL_ctrl(ssl_st *ssl, int command, long larg, void *parg);
void SSL_set_verify(ssl_st *ssl, int mode, int (*callback)(int, x509_store_ctx_st *));
int SSL_add1_host(ssl_st *ssl, const char *hostname);
void SSL_set_hostflags(ssl_st *ssl, unsigned int flags);
int SSL_do_handshake(ssl_st *ssl);
int SSL_read(ssl_st *ssl, void *buffer, int size);
int SSL_write(ssl_st *ssl, const void *buffer, int size);
int SSL_pending(const ssl_st *ssl);
int SSL_get_error(const ssl_st *ssl, int result);
int SSL_shutdown(ssl_st *ssl);
int SSL_get_shutdown(const ssl_st *ssl);
int SSL_use_certificate_file(ssl_st *ssl, const char *file, int type);
void ERR_clear_error();
void ERR_print_errors_cb(int (*callback)(const char *text, size_t size, void *user), void *user);

} // namespace OpenSSL
} // namespace AMQP
