// RSA and elliptic-curve keys and points, key containers and PEM.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

namespace
{

// the start of OpenSSL 1.0's key structure: its reference count is the third field
struct Key10
{
    // Neither this field nor save_type is read here; with four-byte ints they only place
    // references at byte offset 8, where OpenSSL 1.0 keeps the count.
    int type;
    int save_type;
    // Only the address of this field is used, and it goes to the library's own add function.
    // Changing the count directly from here would bypass the lock that guards it in OpenSSL 1.0.
    int references;
};

// OpenSSL 1.0's lock number for keys
constexpr int LockKey = 10;

} // namespace

// The parentheses around params and args keep their commas inside one macro argument. The same
// params text forms both the C++ signature and the type through which the symbol is called, so
// neither compiler nor linker can tell when it disagrees with the library. A parameter type that
// differs from the declaration in openssl.h would define a new overload and leave the declared
// function without a body, while a different result type alone is refused by the compiler.
KESTROW_OPENSSL_FORWARD(RSA *, RSA_new, (), ())
KESTROW_OPENSSL_FORWARD(int, RSA_size, (const RSA *rsa), (rsa))
KESTROW_OPENSSL_FORWARD(int, RSA_check_key, (const RSA *rsa), (rsa))
KESTROW_OPENSSL_FORWARD(int, RSA_generate_key_ex, (RSA * rsa, int bits, BIGNUM *exponent, BN_GENCB *callback),
                        (rsa, bits, exponent, callback))
KESTROW_OPENSSL_FORWARD(int, RSA_private_encrypt,
                        (int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding),
                        (size, from, to, rsa, padding))
KESTROW_OPENSSL_FORWARD(int, RSA_public_encrypt,
                        (int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding),
                        (size, from, to, rsa, padding))
KESTROW_OPENSSL_FORWARD(int, RSA_private_decrypt,
                        (int size, unsigned char *from, unsigned char *to, RSA *rsa, int padding),
                        (size, from, to, rsa, padding))
KESTROW_OPENSSL_FORWARD(int, RSA_public_decrypt,
                        (int size, const unsigned char *from, unsigned char *to, RSA *rsa, int padding),
                        (size, from, to, rsa, padding))
KESTROW_OPENSSL_FORWARD(void, RSA_free, (RSA * rsa), (rsa))
KESTROW_OPENSSL_FORWARD(int, RSA_sign,
                        (int type, const unsigned char *digest, unsigned int size, unsigned char *signature,
                         unsigned int *length, RSA *rsa),
                        (type, digest, size, signature, length, rsa))

KESTROW_OPENSSL_FORWARD(EC_KEY *, EC_KEY_new, (), ())
KESTROW_OPENSSL_FORWARD(EC_KEY *, EC_KEY_new_by_curve_name, (int nid), (nid))
KESTROW_OPENSSL_FORWARD(EC_KEY *, EC_KEY_dup, (const EC_KEY *key), (key))
KESTROW_OPENSSL_FORWARD(int, EC_KEY_generate_key, (EC_KEY * key), (key))
KESTROW_OPENSSL_FORWARD(int, EC_KEY_check_key, (const EC_KEY *key), (key))
KESTROW_OPENSSL_FORWARD(const EC_GROUP *, EC_KEY_get0_group, (const EC_KEY *key), (key))
KESTROW_OPENSSL_FORWARD(const EC_POINT *, EC_KEY_get0_public_key, (const EC_KEY *key), (key))
KESTROW_OPENSSL_FORWARD(const BIGNUM *, EC_KEY_get0_private_key, (const EC_KEY *key), (key))
KESTROW_OPENSSL_FORWARD(int, EC_KEY_set_public_key, (EC_KEY * key, const EC_POINT *point), (key, point))
KESTROW_OPENSSL_FORWARD(int, EC_KEY_set_private_key, (EC_KEY * key, const BIGNUM *number), (key, number))
KESTROW_OPENSSL_FORWARD(void, EC_KEY_free, (EC_KEY * key), (key))
KESTROW_OPENSSL_FORWARD(int, ECDH_compute_key,
                        (void *out, size_t outlen, const EC_POINT *point, EC_KEY *key, ecdh_kdf kdf),
                        (out, outlen, point, key, kdf))
KESTROW_OPENSSL_FORWARD(EC_POINT *, EC_POINT_new, (const EC_GROUP *group), (group))
KESTROW_OPENSSL_FORWARD(EC_POINT *, EC_POINT_dup, (const EC_POINT *point, const EC_GROUP *group), (point, group))
KESTROW_OPENSSL_FORWARD(void, EC_POINT_free, (EC_POINT * point), (point))
KESTROW_OPENSSL_FORWARD(int, EC_POINT_get_affine_coordinates_GFp,
                        (const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y, BN_CTX *context),
                        (group, point, x, y, context))
KESTROW_OPENSSL_FORWARD(size_t, EC_POINT_point2oct,
                        (const EC_GROUP *group, const EC_POINT *point, point_conversion_form_t form,
                         unsigned char *buffer, size_t size, BN_CTX *context),
                        (group, point, form, buffer, size, context))
KESTROW_OPENSSL_FORWARD(int, EC_POINT_oct2point,
                        (const EC_GROUP *group, EC_POINT *point, const unsigned char *buffer, size_t size,
                         BN_CTX *context),
                        (group, point, buffer, size, context))

KESTROW_OPENSSL_FORWARD(EVP_PKEY *, EVP_PKEY_new, (), ())

int EVP_PKEY_up_ref(EVP_PKEY *key)
{
    // Whether the symbol exists decides the path, not the release flag. The optional binding is
    // needed because a strict one would throw under OpenSSL 1.0 before the fallback below could be
    // reached.
    static const Dynamic::OptionalFunction<int(EVP_PKEY *)> bound(library(), "EVP_PKEY_up_ref");
    // Returning here also keeps CRYPTO_add_lock from being looked up on later releases, where that
    // strict binding would throw and the layout of Key10 would no longer apply.
    if (bound) return bound(key);
    // OpenSSL 1.0 counts references under its own lock
    static const Dynamic::Function<int(int *, int, int, const char *, int)> add(library(), "CRYPTO_add_lock");
    // The add function returns the count after the addition, which is turned into OpenSSL's 1 for
    // success and 0 for failure. A key held once goes from 1 to 2 and gives 1. A result of 1 means
    // that the count stood at 0, so there was no live reference to share, and gives 0. The file
    // and line arguments only tell the library where the call was made.
    return add(&reinterpret_cast<Key10 *>(key)->references, 1, LockKey, __FILE__, __LINE__) != 1 ? 1 : 0;
}

// The set1 and get1 calls take a reference of their own: after a set1 the caller still has to free
// its rsa or ec, and the result of a get1 has to be freed too. The get0 results above stay the
// property of the key and must not be freed.
KESTROW_OPENSSL_FORWARD(int, EVP_PKEY_set1_RSA, (EVP_PKEY * key, RSA *rsa), (key, rsa))
KESTROW_OPENSSL_FORWARD(RSA *, EVP_PKEY_get1_RSA, (EVP_PKEY * key), (key))
KESTROW_OPENSSL_FORWARD(int, EVP_PKEY_set1_EC_KEY, (EVP_PKEY * key, EC_KEY *ec), (key, ec))
KESTROW_OPENSSL_FORWARD(EC_KEY *, EVP_PKEY_get1_EC_KEY, (EVP_PKEY * key), (key))
KESTROW_OPENSSL_FORWARD(EVP_PKEY *, PEM_read_bio_PUBKEY,
                        (BIO * bio, EVP_PKEY **key, pem_password_cb *callback, void *user), (bio, key, callback, user))
KESTROW_OPENSSL_FORWARD(EVP_PKEY *, PEM_read_bio_PrivateKey,
                        (BIO * bio, EVP_PKEY **key, pem_password_cb *callback, void *user), (bio, key, callback, user))
KESTROW_OPENSSL_FORWARD(RSA *, PEM_read_bio_RSAPrivateKey,
                        (BIO * bio, RSA **rsa, pem_password_cb *callback, void *user), (bio, rsa, callback, user))
KESTROW_OPENSSL_FORWARD(X509 *, PEM_read_bio_X509,
                        (BIO * bio, X509 **certificate, pem_password_cb *callback, void *user),
                        (bio, certificate, callback, user))
KESTROW_OPENSSL_FORWARD(X509 *, PEM_read_bio_X509_AUX,
                        (BIO * bio, X509 **certificate, pem_password_cb *callback, void *user),
                        (bio, certificate, callback, user))
KESTROW_OPENSSL_FORWARD(int, PEM_write_bio_PrivateKey,
                        (BIO * bio, EVP_PKEY *key, const EVP_CIPHER *cipher, unsigned char *password, int size,
                         pem_password_cb *callback, void *user),
                        (bio, key, cipher, password, size, callback, user))
KESTROW_OPENSSL_FORWARD(int, PEM_write_bio_PUBKEY, (BIO * bio, EVP_PKEY *key), (bio, key))
KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_PKEY_get_size, "EVP_PKEY_size", (EVP_PKEY * key), (key))
KESTROW_OPENSSL_FORWARD(void, EVP_PKEY_free, (EVP_PKEY * key), (key))

} // namespace OpenSSL
} // namespace Kestrow
