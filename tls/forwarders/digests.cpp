// One-shot digests, message digests, HMAC, signing and verifying.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

// The one-shot calls write a fixed length into digest: 20 bytes for SHA1, 32 for SHA256, 64 for
// SHA512 and 16 for MD5. The EVP calls work in steps on one context: new, init, updates, a final
// call, free. Signing and verifying replace the last digest step with EVP_SignFinal or
// EVP_VerifyFinal; the latter returns 1 for a match, 0 for a mismatch and possibly a negative
// number for another failure, so a caller must compare with 1. The RELEASE entries carry two
// names, the 1.0 one first, because 1.1.0 renamed the context functions.
KESTROW_OPENSSL_FORWARD(unsigned char *, SHA1, (const unsigned char *data, size_t size, unsigned char *digest),
                        (data, size, digest))
KESTROW_OPENSSL_FORWARD(unsigned char *, SHA256, (const unsigned char *data, size_t size, unsigned char *digest),
                        (data, size, digest))
KESTROW_OPENSSL_FORWARD(unsigned char *, SHA512, (const unsigned char *data, size_t size, unsigned char *digest),
                        (data, size, digest))
KESTROW_OPENSSL_FORWARD(unsigned char *, MD5, (const unsigned char *data, size_t size, unsigned char *digest),
                        (data, size, digest))

KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_MD_get_size, "EVP_MD_size", (const EVP_MD *md), (md))
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_md_null, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_md5, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_sha1, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_sha224, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_sha256, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_sha384, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_sha512, (), ())
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_ripemd160, (), ())
KESTROW_OPENSSL_FORWARD(unsigned char *, HMAC,
                        (const EVP_MD *md, const void *key, int keylen, const unsigned char *data, size_t size,
                         unsigned char *digest, unsigned int *length),
                        (md, key, keylen, data, size, digest, length))
KESTROW_OPENSSL_FORWARD_RELEASE(EVP_MD_CTX *, EVP_MD_CTX_new, "EVP_MD_CTX_create", "EVP_MD_CTX_new", (), ())
KESTROW_OPENSSL_FORWARD(int, EVP_MD_CTX_copy, (EVP_MD_CTX * out, EVP_MD_CTX *in), (out, in))
KESTROW_OPENSSL_FORWARD(const EVP_MD *, EVP_get_digestbyname, (const char *name), (name))
KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_MD_get_type, "EVP_MD_type", (const EVP_MD *md), (md))
KESTROW_OPENSSL_FORWARD(int, EVP_DigestInit, (EVP_MD_CTX * context, const EVP_MD *md), (context, md))
KESTROW_OPENSSL_FORWARD(int, EVP_DigestInit_ex, (EVP_MD_CTX * context, const EVP_MD *md, ENGINE *engine),
                        (context, md, engine))
KESTROW_OPENSSL_FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX * context, const void *data, size_t size),
                        (context, data, size))
KESTROW_OPENSSL_FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX * context, unsigned char *digest, unsigned int *size),
                        (context, digest, size))
KESTROW_OPENSSL_FORWARD(int, EVP_VerifyFinal,
                        (EVP_MD_CTX * context, const unsigned char *signature, unsigned int size, EVP_PKEY *key),
                        (context, signature, size, key))
KESTROW_OPENSSL_FORWARD(int, EVP_SignFinal,
                        (EVP_MD_CTX * context, unsigned char *signature, unsigned int *size, EVP_PKEY *key),
                        (context, signature, size, key))
KESTROW_OPENSSL_FORWARD_RELEASE(void, EVP_MD_CTX_free, "EVP_MD_CTX_destroy", "EVP_MD_CTX_free", (EVP_MD_CTX * context),
                                (context))

} // namespace OpenSSL
} // namespace Kestrow
