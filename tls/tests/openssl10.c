/* A stand-in for an OpenSSL 1.0 libssl: it exports the names and, where the toolkit reads them,
 * the structure layouts of that release, does nothing else, and writes down every call in a log
 * that kestrow_stub_log returns. Built in variants:
 *   STUB_PRESET  another component has installed a locking callback already
 *   STUB_LATER   it also exports TLS_client_method, as a later release does
 *   STUB_BROKEN  it lacks SSL_load_error_strings
 * It has BIOs but lacks BIO_push, so that Base64 meets a missing forwarder with both BIOs made.
 * All data is static, so that several variants in one process never share it. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char log_text[8192];

static void record(const char *entry)
{
    size_t used = strlen(log_text);
    size_t size = strlen(entry);
    if (used + size + 2 >= sizeof log_text) return;
    if (used > 0) log_text[used++] = ' ';
    memcpy(log_text + used, entry, size + 1);
}

const char *kestrow_stub_log(void)
{
    return log_text;
}

void kestrow_stub_reset(void)
{
    log_text[0] = '\0';
}

/* the loader's set-up and clean-up */
typedef void (*locking_callback)(int mode, int n, const char *file, int line);
static locking_callback installed;

#ifdef STUB_PRESET
static void preset(int mode, int n, const char *file, int line)
{
    (void)mode;
    (void)n;
    (void)file;
    (void)line;
}
#endif

void CRYPTO_set_locking_callback(locking_callback callback)
{
    record(callback ? "CRYPTO_set_locking_callback(set)" : "CRYPTO_set_locking_callback(null)");
    installed = callback;
}

locking_callback CRYPTO_get_locking_callback(void)
{
    record("CRYPTO_get_locking_callback");
#ifdef STUB_PRESET
    if (installed == NULL) return preset;
#endif
    return installed;
}

locking_callback kestrow_stub_callback(void)
{
    return installed;
}

int CRYPTO_num_locks(void)
{
    record("CRYPTO_num_locks");
    return 41;
}

void OpenSSL_add_all_digests(void)
{
    record("OpenSSL_add_all_digests");
}

int SSL_library_init(void)
{
    record("SSL_library_init");
    return 1;
}

#ifndef STUB_BROKEN
void SSL_load_error_strings(void)
{
    record("SSL_load_error_strings");
}
#endif

void CONF_modules_free(void)
{
    record("CONF_modules_free");
}
void ENGINE_cleanup(void)
{
    record("ENGINE_cleanup");
}
void CONF_modules_unload(int all)
{
    record(all == 1 ? "CONF_modules_unload(1)" : "CONF_modules_unload(?)");
}
void EVP_cleanup(void)
{
    record("EVP_cleanup");
}
void CRYPTO_cleanup_all_ex_data(void)
{
    record("CRYPTO_cleanup_all_ex_data");
}
void ERR_free_strings(void)
{
    record("ERR_free_strings");
}

/* OpenSSL 1.0's structures, as far as the toolkit reads them */
struct validity
{
    void *notBefore;
    void *notAfter;
};
struct info
{
    void *version;
    void *serial;
    void *signature;
    void *issuer;
    struct validity *validity;
};
struct certificate
{
    struct info *info;
    void *algorithm;
    void *signature;
    int valid;
    int references;
};
struct key
{
    int type;
    int save_type;
    int references;
};
struct context
{
    const void *method;
    void *ciphers;
};

static int method_client, method_server, version_field, not_before, not_after, cipher_list;
static struct validity validity = {&not_before, &not_after};
static struct info info = {&version_field, NULL, NULL, NULL, &validity};
static struct certificate certificate = {&info, NULL, NULL, 1, 1};
static struct key key = {6, 6, 1};
static int ssl_object;

void *kestrow_stub_certificate(void)
{
    return &certificate;
}
void *kestrow_stub_key(void)
{
    return &key;
}
void *kestrow_stub_not_before(void)
{
    return &not_before;
}
void *kestrow_stub_not_after(void)
{
    return &not_after;
}
void *kestrow_stub_ciphers(void)
{
    return &cipher_list;
}

const void *SSLv23_client_method(void)
{
    record("SSLv23_client_method");
    return &method_client;
}
const void *SSLv23_server_method(void)
{
    record("SSLv23_server_method");
    return &method_server;
}
#ifdef STUB_LATER
const void *TLS_client_method(void)
{
    record("TLS_client_method");
    return &method_client;
}
#endif

void *SSL_CTX_new(const void *method)
{
    /* each context on the heap of its own, so that one freed twice or never is seen */
    struct context *made = malloc(sizeof *made);
    record(method == &method_client ? "SSL_CTX_new(client)" : "SSL_CTX_new(server)");
    if (made == NULL) return NULL;
    made->method = method;
    made->ciphers = &cipher_list;
    return made;
}
void SSL_CTX_free(void *c)
{
    record("SSL_CTX_free");
    free(c);
}
long SSL_CTX_ctrl(void *c, int command, long larg, void *parg)
{
    static char entry[64];
    (void)c;
    (void)parg;
    /* the controls of protocol versions came with 1.1.0 */
    snprintf(entry, sizeof entry, "SSL_CTX_ctrl(%d,%ld)", command, larg);
    record(entry);
    if (command == 123 || command == 124) return 0;
    return larg;
}
int SSL_CTX_set_default_verify_paths(void *c)
{
    (void)c;
    record("SSL_CTX_set_default_verify_paths");
    return 1;
}
void *SSL_new(void *c)
{
    (void)c;
    record("SSL_new");
    return &ssl_object;
}
void SSL_free(void *s)
{
    (void)s;
    record("SSL_free");
}
void SSL_set_connect_state(void *s)
{
    (void)s;
    record("SSL_set_connect_state");
}
void SSL_set_accept_state(void *s)
{
    (void)s;
    record("SSL_set_accept_state");
}
long SSL_ctrl(void *s, int command, long larg, void *parg)
{
    (void)s;
    (void)larg;
    (void)parg;
    record(command == 55 ? "SSL_ctrl(servername)" : "SSL_ctrl");
    return 1;
}
void SSL_set_verify(void *s, int mode, void *callback)
{
    (void)s;
    (void)callback;
    record(mode == 1 ? "SSL_set_verify(peer)" : "SSL_set_verify(none)");
}
int SSL_set_fd(void *s, int fd)
{
    (void)s;
    (void)fd;
    record("SSL_set_fd");
    return 1;
}
void ERR_clear_error(void) {}
unsigned long ERR_get_error(void)
{
    return 0;
}

int sk_num(const void *stack)
{
    (void)stack;
    record("sk_num");
    return 7;
}
int EVP_MD_size(const void *md)
{
    (void)md;
    record("EVP_MD_size");
    return 20;
}
int CRYPTO_add_lock(int *pointer, int amount, int type, const char *file, int line)
{
    static char entry[64];
    (void)file;
    (void)line;
    *pointer += amount;
    snprintf(entry, sizeof entry, "CRYPTO_add_lock(%d)", type);
    record(entry);
    return *pointer;
}
void CRYPTO_free(void *pointer)
{
    (void)pointer;
    record("CRYPTO_free(1)");
}
long ASN1_INTEGER_get(const void *integer)
{
    record(integer == &version_field ? "ASN1_INTEGER_get(version)" : "ASN1_INTEGER_get(?)");
    return 2;
}
void EVP_CIPHER_CTX_init(void *c)
{
    memset(c, 0, 168);
    record("EVP_CIPHER_CTX_init");
}
int EVP_CIPHER_CTX_cleanup(void *c)
{
    (void)c;
    record("EVP_CIPHER_CTX_cleanup");
    return 1;
}

/* BIOs on the heap, so that one freed twice or never is seen; there is no BIO_push */
static int method_base64, method_memory;
struct bio
{
    const int *method;
};
const void *BIO_f_base64(void)
{
    return &method_base64;
}
const void *BIO_s_mem(void)
{
    return &method_memory;
}
void *BIO_new(const int *method)
{
    struct bio *made = malloc(sizeof *made);
    record(method == &method_base64 ? "BIO_new(base64)" : "BIO_new(memory)");
    if (made == NULL) return NULL;
    made->method = method;
    return made;
}
void BIO_set_flags(void *b, int flags)
{
    (void)b;
    record(flags == 0x100 ? "BIO_set_flags(no newlines)" : "BIO_set_flags(?)");
}
int BIO_free(struct bio *b)
{
    record(b->method == &method_base64 ? "BIO_free(base64)" : "BIO_free(memory)");
    free(b);
    return 1;
}
