/*
 * Lets the toolkit compile against OpenSSL with incomplete structures, callback types, constants
 * and prototypes alone. Callers hold the structures by pointer, pass them to the prototypes, and
 * get them back from the library, which alone knows their layout and size. Objects that a call
 * creates go back through the matching free function, while those it merely lends stay with their
 * owner. A few functions adapt an argument or supply a result when the bound release lacks the
 * symbol. Since no OpenSSL header is compared with these declarations, types and values must be
 * kept equal to the library's binary interface by hand.
 */
#pragma once
// OpenSSL as if it were linked: one forwarder per OpenSSL function that the toolkit uses, with
// OpenSSL's name, parameters and result. Each binds its symbol in the library that the loader
// found (library.h) on its first call and then calls straight through, so any thread may call
// them (whether OpenSSL allows the call concurrently is OpenSSL's contract). A forwarder whose
// symbol is missing throws std::runtime_error "Method <name> not found <loader text>" at every
// call until the symbol can be bound. The forwarders never look at OpenSSL's results.
//
// OpenSSL's headers are not needed: its types are declared here under their own names (so that
// code written against OpenSSL reads the same), and the few constants the toolkit passes are
// spelled out below with OpenSSL's values.
#include <cstddef>
#include <cstdint>

// OpenSSL's opaque structures, with OpenSSL's own tags
struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct ssl_cipher_st;
struct bio_st;
struct bio_method_st;
struct x509_st;
// The capital X is part of OpenSSL's tag; another spelling would declare an unrelated type.
struct X509_name_st;
struct X509_name_entry_st;
// Appears here only as the argument of the verify callback.
struct x509_store_ctx_st;
// Three aliases below name this one structure, so the compiler does not notice an ASN1_TIME passed
// where an ASN1_STRING is expected.
struct asn1_string_st;
struct asn1_object_st;
struct evp_md_st;
struct evp_md_ctx_st;
struct evp_cipher_st;
struct evp_cipher_ctx_st;
struct evp_pkey_st;
struct rsa_st;
struct ec_key_st;
struct ec_group_st;
struct ec_point_st;
struct bignum_st;
struct bignum_ctx;
struct bn_gencb_st;
struct buf_mem_st;
struct GENERAL_NAME_st;
// Nothing declared here creates an engine; a null pointer in the init calls selects the default
// implementation.
struct engine_st;
// One type stands for stacks of every element type, so casting an element back correctly is up to
// the caller.
struct stack_st;

namespace Kestrow
{
namespace OpenSSL
{

using SSL = ssl_st;
using SSL_CTX = ssl_ctx_st;
using SSL_METHOD = ssl_method_st;
using SSL_CIPHER = ssl_cipher_st;
using BIO = bio_st;
using BIO_METHOD = bio_method_st;
using X509 = x509_st;
using X509_NAME = X509_name_st;
using X509_NAME_ENTRY = X509_name_entry_st;
using X509_STORE_CTX = x509_store_ctx_st;
using ASN1_STRING = asn1_string_st;
using ASN1_TIME = asn1_string_st;
using ASN1_BIT_STRING = asn1_string_st;
using ASN1_OBJECT = asn1_object_st;
using EVP_MD = evp_md_st;
using EVP_MD_CTX = evp_md_ctx_st;
using EVP_CIPHER = evp_cipher_st;
using EVP_CIPHER_CTX = evp_cipher_ctx_st;
using EVP_PKEY = evp_pkey_st;
using RSA = rsa_st;
using EC_KEY = ec_key_st;
using EC_GROUP = ec_group_st;
using EC_POINT = ec_point_st;
using BIGNUM = bignum_st;
using BN_CTX = bignum_ctx;
using BN_GENCB = bn_gencb_st;
using BUF_MEM = buf_mem_st;
using GENERAL_NAME = GENERAL_NAME_st;
using ENGINE = engine_st;
// an untyped stack of void * elements (OPENSSL_STACK, or _STACK before 1.1.0)
using STACK = stack_st;

using SSL_verify_cb = int (*)(int preverify, X509_STORE_CTX *context);
using pem_password_cb = int(char *buffer, int size, int rwflag, void *user);
using stack_compare = int (*)(const void *, const void *);
using stack_release = void (*)(void *);
using ecdh_kdf = void *(*)(const void *in, size_t inlen, void *out, size_t *outlen);
using BN_ULONG = unsigned long;

// Each value is also the basis of the first byte of the encoded point.
enum point_conversion_form_t
{
    // Only x is stored, and the first byte is 2 or 3 by the parity of y: 33 bytes on a curve with
    // 32-byte coordinates.
    POINT_CONVERSION_COMPRESSED = 2,
    // Both coordinates follow the first byte: 1 + 32 + 32 = 65 bytes on such a curve.
    POINT_CONVERSION_UNCOMPRESSED = 4,
    POINT_CONVERSION_HYBRID = 6
};

// the constants the toolkit passes, with OpenSSL's values
constexpr long SSL_OP_NO_SSLv3 = 0x02000000L;
// SSL_CTX_set_options sends this command itself under OpenSSL 1.0.
constexpr int SSL_CTRL_OPTIONS = 32;
constexpr int SSL_CTRL_MODE = 33;
// Lets a repeated SSL_write pass the same bytes at another address. Without it the library rejects
// a retry whose buffer has moved.
constexpr long SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER = 2;
// Sent through SSL_ctrl with the name type below as larg and the host name as parg, before the
// handshake starts.
constexpr int SSL_CTRL_SET_TLSEXT_HOSTNAME = 55;
constexpr long TLSEXT_NAMETYPE_host_name = 0;
// These two commands came with 1.1.0; OpenSSL 1.0 limits versions through options such as
// SSL_OP_NO_SSLv3.
constexpr int SSL_CTRL_SET_MIN_PROTO_VERSION = 123;
constexpr int SSL_CTRL_SET_MAX_PROTO_VERSION = 124;
// TLS versions count on from SSL 3.0, which is 0x0300, so TLS 1.2 is 0x0303 and TLS 1.3 is 0x0304.
constexpr int TLS1_2_VERSION = 0x0303;
constexpr int TLS1_3_VERSION = 0x0304;
constexpr int SSL_FILETYPE_PEM = 1;
// A client then completes the handshake even when the chain does not verify; the outcome can still
// be read with SSL_get_verify_result.
constexpr int SSL_VERIFY_NONE = 0;
constexpr int SSL_VERIFY_PEER = 1;
// A flag for SSL_set_hostflags: a wildcard that is only part of a label, such as www*, no longer
// matches.
constexpr unsigned int X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS = 4;
constexpr unsigned long DANE_FLAG_NO_DANE_EE_NAMECHECKS = 1;
constexpr int SSL_ERROR_NONE = 0;
constexpr int SSL_ERROR_SSL = 1;
// Not a failure: the same call is to be repeated once the socket is readable. SSL_write can ask
// for this too, as the protocol may have to read first.
constexpr int SSL_ERROR_WANT_READ = 2;
constexpr int SSL_ERROR_WANT_WRITE = 3;
// After this or SSL_ERROR_SSL the connection is finished, and SSL_shutdown must not be called on
// it.
constexpr int SSL_ERROR_SYSCALL = 5;
// The peer closed the TLS stream properly, which a bare end of the socket does not show.
constexpr int SSL_ERROR_ZERO_RETURN = 6;
// These are bits of the SSL_get_shutdown result: 3 means that both sides have sent their close
// message.
constexpr int SSL_SENT_SHUTDOWN = 1;
constexpr int SSL_RECEIVED_SHUTDOWN = 2;
// Tested after a read or write that moved no data, to tell a temporary stop from an end or an
// error.
constexpr int BIO_FLAGS_SHOULD_RETRY = 8;
// Without this flag the base64 filter breaks its output into lines and expects line breaks when
// decoding.
constexpr int BIO_FLAGS_BASE64_NO_NL = 0x100;
constexpr int BIO_CTRL_INFO = 3;
// Base64 works in groups of three bytes: of 4 bytes written, 1 waits in the filter until a flush
// pads and writes it.
constexpr int BIO_CTRL_FLUSH = 11;

// Errors
const char *ERR_reason_error_string(unsigned long error);
// Takes the oldest entry off the calling thread's queue, so repeated calls empty it until 0 comes
// back.
unsigned long ERR_get_error();
// With a null buffer the text lands in a static array that other threads may overwrite.
char *ERR_error_string(unsigned long error, char *buffer);
void ERR_clear_error();

// Version, random numbers and memory
const char *OpenSSL_version(int type);
// Only a result of 1 means that the buffer holds usable random bytes.
int RAND_bytes(unsigned char *buffer, int size);
// For memory that the library allocated, such as the text from BN_bn2dec; free or delete may
// belong to a different allocator.
void CRYPTO_free(void *pointer);

// One-shot digests
unsigned char *SHA1(const unsigned char *data, size_t size, unsigned char *digest);
// The digest buffer must hold the whole hash: 20 bytes for SHA1, 32 for SHA256, 64 for SHA512 and
// 16 for MD5.
unsigned char *SHA256(const unsigned char *data, size_t size, unsigned char *digest);
unsigned char *SHA512(const unsigned char *data, size_t size, unsigned char *digest);
unsigned char *MD5(const unsigned char *data, size_t size, unsigned char *digest);

// Message digests, HMAC, signing and verifying
int EVP_MD_get_size(const EVP_MD *md);
const EVP_MD *EVP_md_null();
const EVP_MD *EVP_md5();
const EVP_MD *EVP_sha1();
const EVP_MD *EVP_sha224();
const EVP_MD *EVP_sha256();
const EVP_MD *EVP_sha384();
const EVP_MD *EVP_sha512();
const EVP_MD *EVP_ripemd160();
unsigned char *HMAC(const EVP_MD *md, const void *key, int keylen, const unsigned char *data, size_t size,
                    unsigned char *digest, unsigned int *length);
EVP_MD_CTX *EVP_MD_CTX_new();
// Copies the running state, so the hash of a prefix can be finished while the original goes on.
int EVP_MD_CTX_copy(EVP_MD_CTX *out, EVP_MD_CTX *in);
// Null for an unknown name. OpenSSL 1.0 finds names only in a table that the loader's set-up fills
// with OpenSSL_add_all_digests.
const EVP_MD *EVP_get_digestbyname(const char *name);
int EVP_MD_get_type(const EVP_MD *md);
int EVP_DigestInit(EVP_MD_CTX *context, const EVP_MD *md);
int EVP_DigestInit_ex(EVP_MD_CTX *context, const EVP_MD *md, ENGINE *engine);
int EVP_DigestUpdate(EVP_MD_CTX *context, const void *data, size_t size);
int EVP_DigestFinal_ex(EVP_MD_CTX *context, unsigned char *digest, unsigned int *size);
// 1 is a match, 0 a mismatch and a negative value an error, so a test for non-zero would accept
// errors.
int EVP_VerifyFinal(EVP_MD_CTX *context, const unsigned char *signature, unsigned int size, EVP_PKEY *key);
// The signature buffer needs EVP_PKEY_get_size(key) bytes; size receives the length really used.
int EVP_SignFinal(EVP_MD_CTX *context, unsigned char *signature, unsigned int *size, EVP_PKEY *key);
void EVP_MD_CTX_free(EVP_MD_CTX *context);

// Ciphers
const EVP_CIPHER *EVP_get_cipherbyname(const char *name);
int EVP_CIPHER_get_block_size(const EVP_CIPHER *cipher);
EVP_CIPHER_CTX *EVP_CIPHER_CTX_new();
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *context, int type, int arg, void *pointer);
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *context);
const EVP_CIPHER *EVP_aes_256_cbc();
int EVP_CipherInit_ex(EVP_CIPHER_CTX *context, const EVP_CIPHER *cipher, ENGINE *engine, const unsigned char *key,
                      const unsigned char *iv, int encrypt);
// Whole blocks come out and the rest is held back: 17 bytes into AES-CBC give 16 now, so out needs
// room for inlen plus one block.
int EVP_CipherUpdate(EVP_CIPHER_CTX *context, unsigned char *out, int *outlen, const unsigned char *in, int inlen);
// Writes the held bytes with padding: after those 17 bytes another 16 follow, 32 in all. When
// decrypting, it fails on bad padding.
int EVP_CipherFinal_ex(EVP_CIPHER_CTX *context, unsigned char *out, int *outlen);
int EVP_CIPHER_get_iv_length(const EVP_CIPHER *cipher);
int EVP_CIPHER_get_key_length(const EVP_CIPHER *cipher);

// Memory and filter streams
BIO *BIO_new(const BIO_METHOD *method);
// The data is not copied and must outlive the stream. A size of -1 takes the length up to the
// terminating zero.
BIO *BIO_new_mem_buf(void *data, int size);
void BIO_set_flags(BIO *bio, int flags);
BIO *BIO_push(BIO *bio, BIO *next);
int BIO_write(BIO *bio, const void *data, int size);
int BIO_read(BIO *bio, void *data, int size);
int BIO_test_flags(BIO *bio, int flags);
const BIO_METHOD *BIO_f_base64();
const BIO_METHOD *BIO_s_mem();
const BIO_METHOD *BIO_s_file();
long BIO_ctrl(BIO *bio, int command, long larg, void *parg);
// Frees this one stream and not the others that BIO_push chained to it.
int BIO_free(BIO *bio);

// RSA keys
RSA *RSA_new();
int RSA_size(const RSA *rsa);
int RSA_check_key(const RSA *rsa);
int RSA_generate_key_ex(RSA *rsa, int bits, BIGNUM *exponent, BN_GENCB *callback);
// The output needs RSA_size(rsa) bytes, 256 for a 2048-bit key.
int RSA_private_encrypt(int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_public_encrypt(int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_private_decrypt(int size, unsigned char *from, unsigned char *to, RSA *rsa, int padding);
int RSA_public_decrypt(int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding);
void RSA_free(RSA *rsa);
int RSA_sign(int type, const unsigned char *digest, unsigned int size, unsigned char *signature, unsigned int *length,
             RSA *rsa);

// Elliptic-curve keys and points
EC_KEY *EC_KEY_new();
EC_KEY *EC_KEY_new_by_curve_name(int nid);
EC_KEY *EC_KEY_dup(const EC_KEY *key);
int EC_KEY_generate_key(EC_KEY *key);
int EC_KEY_check_key(const EC_KEY *key);
const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key);
const EC_POINT *EC_KEY_get0_public_key(const EC_KEY *key);
const BIGNUM *EC_KEY_get0_private_key(const EC_KEY *key);
// The key stores a copy, so the caller keeps and frees its own point.
int EC_KEY_set_public_key(EC_KEY *key, const EC_POINT *point);
int EC_KEY_set_private_key(EC_KEY *key, const BIGNUM *number);
void EC_KEY_free(EC_KEY *key);
int ECDH_compute_key(void *out, size_t outlen, const EC_POINT *point, EC_KEY *key, ecdh_kdf kdf);
EC_POINT *EC_POINT_new(const EC_GROUP *group);
EC_POINT *EC_POINT_dup(const EC_POINT *point, const EC_GROUP *group);
void EC_POINT_free(EC_POINT *point);
int EC_POINT_get_affine_coordinates_GFp(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y,
                                        BN_CTX *context);
// A null buffer returns the length needed, so the call can be made once to measure and once to
// write.
size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                          unsigned char *buffer, size_t size, BN_CTX *context);
int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buffer, size_t size,
                       BN_CTX *context);

// Key containers and PEM
EVP_PKEY *EVP_PKEY_new();
// Each success must be matched by one more EVP_PKEY_free.
int EVP_PKEY_up_ref(EVP_PKEY *key);
int EVP_PKEY_set1_RSA(EVP_PKEY *key, RSA *rsa);
RSA *EVP_PKEY_get1_RSA(EVP_PKEY *key);
int EVP_PKEY_set1_EC_KEY(EVP_PKEY *key, EC_KEY *ec);
EC_KEY *EVP_PKEY_get1_EC_KEY(EVP_PKEY *key);
// pem_password_cb is a function type, hence the * here, while SSL_verify_cb is already a pointer
// type.
EVP_PKEY *PEM_read_bio_PUBKEY(BIO *bio, EVP_PKEY **key, pem_password_cb *callback, void *user);
EVP_PKEY *PEM_read_bio_PrivateKey(BIO *bio, EVP_PKEY **key, pem_password_cb *callback, void *user);
RSA *PEM_read_bio_RSAPrivateKey(BIO *bio, RSA **rsa, pem_password_cb *callback, void *user);
X509 *PEM_read_bio_X509(BIO *bio, X509 **certificate, pem_password_cb *callback, void *user);
X509 *PEM_read_bio_X509_AUX(BIO *bio, X509 **certificate, pem_password_cb *callback, void *user);
int PEM_write_bio_PrivateKey(BIO *bio, EVP_PKEY *key, const EVP_CIPHER *cipher, unsigned char *password, int size,
                             pem_password_cb *callback, void *user);
int PEM_write_bio_PUBKEY(BIO *bio, EVP_PKEY *key);
// An upper bound for a signature; the actual one may be shorter.
int EVP_PKEY_get_size(EVP_PKEY *key);
void EVP_PKEY_free(EVP_PKEY *key);

// TLS
SSL *SSL_new(SSL_CTX *context);
const SSL_METHOD *TLS_client_method();
const SSL_METHOD *TLS_server_method();
SSL_CTX *SSL_CTX_new(const SSL_METHOD *method);
// -1 when the library has no security levels (OpenSSL 1.0)
int SSL_CTX_set_security_level(SSL_CTX *context, int level);
int SSL_CTX_use_certificate(SSL_CTX *context, X509 *certificate);
int SSL_CTX_use_certificate_file(SSL_CTX *context, const char *file, int type);
int SSL_CTX_use_certificate_chain_file(SSL_CTX *context, const char *file);
int SSL_CTX_use_PrivateKey_file(SSL_CTX *context, const char *file, int type);
long SSL_CTX_ctrl(SSL_CTX *context, int command, long larg, void *parg);
// Adds the given bits to those already set and returns the new mask; it clears none.
long SSL_CTX_set_options(SSL_CTX *context, long options);
long SSL_CTX_callback_ctrl(SSL_CTX *context, int command, void (*callback)());
int SSL_CTX_set_cipher_list(SSL_CTX *context, const char *list);
// 0 when the library has no TLS 1.3 suites (OpenSSL before 1.1.1)
int SSL_CTX_set_ciphersuites(SSL_CTX *context, const char *suites);
STACK *SSL_CTX_get_ciphers(const SSL_CTX *context);
int SSL_CTX_set_default_verify_paths(SSL_CTX *context);
int SSL_CTX_load_verify_locations(SSL_CTX *context, const char *file, const char *directory);
int SSL_CTX_check_private_key(const SSL_CTX *context);
int SSL_CTX_dane_enable(SSL_CTX *context);
// Drops one reference. Connections made from the context hold their own, so it may be freed before
// them.
void SSL_CTX_free(SSL_CTX *context);
void SSL_free(SSL *ssl);
// Needs the result of the call just made on this connection, on the same thread. It also looks at
// the error queue, so stale entries should be cleared before that call.
int SSL_get_error(const SSL *ssl, int result);
int SSL_get_shutdown(const SSL *ssl);
// The descriptor stays the caller's: SSL_free does not close it.
int SSL_set_fd(SSL *ssl, int fd);
void SSL_set_connect_state(SSL *ssl);
void SSL_set_accept_state(SSL *ssl);
SSL_CTX *SSL_set_SSL_CTX(SSL *ssl, SSL_CTX *context);
long SSL_ctrl(SSL *ssl, int command, long larg, void *parg);
int SSL_read(SSL *ssl, void *buffer, int size);
int SSL_write(SSL *ssl, const void *buffer, int size);
int SSL_get_read_ahead(const SSL *ssl);
void SSL_set_read_ahead(SSL *ssl, int yes);
int SSL_pending(const SSL *ssl);
// 1 when a record is buffered, processed or not (a partly received one too); 0 also when the
// library cannot tell (OpenSSL 1.0)
int SSL_has_pending(const SSL *ssl);
int SSL_do_handshake(SSL *ssl);
// 0 means that the close message was sent but the peer's has not arrived yet.
int SSL_shutdown(SSL *ssl);
const char *SSL_get_servername(const SSL *ssl, int type);
const char *SSL_get_cipher_list(const SSL *ssl, int priority);
const SSL_CIPHER *SSL_get_current_cipher(const SSL *ssl);
const char *SSL_CIPHER_get_name(const SSL_CIPHER *cipher);
int SSL_CIPHER_get_bits(const SSL_CIPHER *cipher, int *bits);
const char *SSL_CIPHER_get_version(const SSL_CIPHER *cipher);
uint32_t SSL_CIPHER_get_id(const SSL_CIPHER *cipher);
char *SSL_CIPHER_description(const SSL_CIPHER *cipher, char *buffer, int size);
// Also reports success when the peer sent no certificate, so it means something only together with
// SSL_get1_peer_certificate.
long SSL_get_verify_result(const SSL *ssl);
X509 *SSL_get1_peer_certificate(const SSL *ssl);
// DANE is enabled in order: SSL_CTX_dane_enable on the context, this call on the connection, then
// SSL_dane_tlsa_add for each record.
int SSL_dane_enable(SSL *ssl, const char *base);
int SSL_add1_host(SSL *ssl, const char *hostname);
int SSL_dane_tlsa_add(SSL *ssl, uint8_t usage, uint8_t selector, uint8_t matching, const unsigned char *data,
                      size_t size);
unsigned long SSL_dane_set_flags(SSL *ssl, unsigned long flags);
void SSL_set_hostflags(SSL *ssl, unsigned int flags);
void SSL_set_verify(SSL *ssl, int mode, SSL_verify_cb callback);

// Certificates, names and ASN.1 strings
const char *X509_verify_cert_error_string(long error);
int X509_check_private_key(const X509 *certificate, const EVP_PKEY *key);
// the version field (0 for version 1)
long X509_version(const X509 *certificate);
int X509_cmp(const X509 *a, const X509 *b);
X509 *X509_dup(X509 *certificate);
int X509_up_ref(X509 *certificate);
int ASN1_TIME_print(BIO *bio, const ASN1_TIME *time);
// the start and the end of the validity period; the time belongs to the certificate
ASN1_TIME *X509_get_notBefore_(const X509 *certificate);
ASN1_TIME *X509_get_notAfter_(const X509 *certificate);
// The name belongs to the certificate, whereas the key from X509_get_pubkey below has to be freed.
X509_NAME *X509_get_issuer_name(const X509 *certificate);
X509_NAME *X509_get_subject_name(const X509 *certificate);
void *X509_get_ext_d2i(const X509 *certificate, int nid, int *critical, int *index);
EVP_PKEY *X509_get_pubkey(X509 *certificate);
int X509_NAME_print_ex(BIO *bio, const X509_NAME *name, int indent, unsigned long flags);
int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b);
// The search starts after last, so -1 begins at the first entry and passing back the result finds
// the next.
int X509_NAME_get_index_by_NID(X509_NAME *name, int nid, int last);
X509_NAME_ENTRY *X509_NAME_get_entry(const X509_NAME *name, int index);
ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *entry);
void ASN1_BIT_STRING_free(ASN1_BIT_STRING *string);
int ASN1_STRING_length(const ASN1_STRING *string);
int ASN1_STRING_cmp(const ASN1_STRING *a, const ASN1_STRING *b);
// Returns the length, negative on failure, and allocates the text, which is released with
// CRYPTO_free.
int ASN1_STRING_to_UTF8(unsigned char **out, const ASN1_STRING *in);
void GENERAL_NAME_free(GENERAL_NAME *name);
void X509_free(X509 *certificate);

// Growable buffers
BUF_MEM *BUF_MEM_new();
void BUF_MEM_free(BUF_MEM *buffer);
size_t BUF_MEM_grow(BUF_MEM *buffer, int size);

// Big numbers
BIGNUM *BN_new();
void BN_clear_free(BIGNUM *number);
int BN_set_word(BIGNUM *number, BN_ULONG word);
char *BN_bn2dec(const BIGNUM *number);
// Writes without a length check: the buffer needs (BN_num_bits + 7) / 8 bytes, so 3 for a 17-bit
// number.
int BN_bn2bin(const BIGNUM *number, unsigned char *to);
// A null number makes the library allocate the result.
BIGNUM *BN_bin2bn(const unsigned char *data, int size, BIGNUM *number);
int BN_num_bits(const BIGNUM *number);
BIGNUM *BN_dup(const BIGNUM *number);

// Object identifiers
int OBJ_obj2nid(const ASN1_OBJECT *object);
// An unknown name gives 0, the undefined identifier.
int OBJ_ln2nid(const char *name);
int OBJ_sn2nid(const char *name);
ASN1_OBJECT *OBJ_nid2obj(int nid);
const char *OBJ_nid2ln(int nid);
const char *OBJ_nid2sn(int nid);

// Stacks of void * elements
int stack_num(const STACK *stack);
void *stack_value(const STACK *stack, int index);
void *stack_set(STACK *stack, int index, const void *element);
STACK *stack_new(stack_compare compare);
STACK *stack_new_null();
// Frees the stack alone; stack_pop_free also calls release on its elements.
void stack_free(STACK *stack);
void stack_pop_free(STACK *stack, stack_release release);
int stack_insert(STACK *stack, const void *element, int index);
void *stack_delete(STACK *stack, int index);
void *stack_delete_ptr(STACK *stack, const void *element);
// With a compare function set this may sort the stack, so indexes obtained earlier may no longer
// fit.
int stack_find(STACK *stack, const void *element);
int stack_find_ex(STACK *stack, const void *element);
// Returns the new element count, or 0 on failure.
int stack_push(STACK *stack, const void *element);
int stack_unshift(STACK *stack, const void *element);
void *stack_shift(STACK *stack);
void *stack_pop(STACK *stack);
void stack_zero(STACK *stack);
stack_compare stack_set_cmp_func(STACK *stack, stack_compare compare);
// Copies the pointers only: both stacks share the elements, so just one of them may be released
// with stack_pop_free.
STACK *stack_dup(const STACK *stack);
void stack_sort(STACK *stack);
int stack_is_sorted(const STACK *stack);

} // namespace OpenSSL
} // namespace Kestrow
