// Ciphers.
#include <cstdlib>

#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

namespace
{

// what OpenSSL 1.0 allocates for a cipher context
constexpr size_t CipherContextSize = 168;

} // namespace

// In the entries of the OLDER form, the quoted string is the name the function had before OpenSSL
// 3.0 added "get" to it.
KESTROW_OPENSSL_FORWARD(const EVP_CIPHER *, EVP_get_cipherbyname, (const char *name), (name))
KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_CIPHER_get_block_size, "EVP_CIPHER_block_size", (const EVP_CIPHER *cipher),
                              (cipher))

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new()
{
    // The name is chosen once, at the first call, and then kept. EVP_CIPHER_CTX_free tests for its
    // own counterpart in the same way, and the two must agree on who allocated a context.
    static const Dynamic::OptionalFunction<EVP_CIPHER_CTX *()> bound(
        library(), library().openssl10() ? "EVP_CIPHER_CTX_create" : "EVP_CIPHER_CTX_new");
    if (bound) return bound();
    // a library without the allocating function: the context is made here and initialised there
    void *block = malloc(CipherContextSize);
    // Null reports exhausted memory, as OpenSSL's own allocating function does, so callers need
    // one check for both paths.
    if (block == nullptr) return nullptr;
    auto *context = static_cast<EVP_CIPHER_CTX *>(block);
    try
    {
        // The block from malloc holds arbitrary bytes; until the library has initialised it,
        // neither a cipher setup nor a cleanup may touch it.
        static const Dynamic::Function<void(EVP_CIPHER_CTX *)> init(library(), "EVP_CIPHER_CTX_init");
        init(context);
    }
    catch (...)
    {
        // Binding the initialiser may throw, and nobody else knows the block yet.
        free(block);
        throw;
    }
    return context;
}

KESTROW_OPENSSL_FORWARD(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * context, int type, int arg, void *pointer),
                        (context, type, arg, pointer))

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *context)
{
    // A context allocated by the library must go back to the library, and one from malloc to free;
    // changing one function's choice of path without the other's would mix the two allocators.
    static const Dynamic::OptionalFunction<void(EVP_CIPHER_CTX *)> bound(
        library(), library().openssl10() ? "EVP_CIPHER_CTX_destroy" : "EVP_CIPHER_CTX_free");
    if (bound)
    {
        bound(context);
        return;
    }
    // the counterpart of the fallback of EVP_CIPHER_CTX_new
    static const Dynamic::Function<int(EVP_CIPHER_CTX *)> cleanup(library(), "EVP_CIPHER_CTX_cleanup");
    // Cleanup comes first because it releases the cipher data the context points to, which free
    // alone would leak.
    cleanup(context);
    free(context);
}

// A context goes through init, any number of updates, then final, and the output needs room for
// one extra block. With AES-256-CBC and padding, encrypting 20 bytes gives 16 from the update and
// 16 from the final call, 32 in all.
KESTROW_OPENSSL_FORWARD(const EVP_CIPHER *, EVP_aes_256_cbc, (), ())
KESTROW_OPENSSL_FORWARD(int, EVP_CipherInit_ex,
                        (EVP_CIPHER_CTX * context, const EVP_CIPHER *cipher, ENGINE *engine, const unsigned char *key,
                         const unsigned char *iv, int encrypt),
                        (context, cipher, engine, key, iv, encrypt))
KESTROW_OPENSSL_FORWARD(int, EVP_CipherUpdate,
                        (EVP_CIPHER_CTX * context, unsigned char *out, int *outlen, const unsigned char *in, int inlen),
                        (context, out, outlen, in, inlen))
KESTROW_OPENSSL_FORWARD(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * context, unsigned char *out, int *outlen),
                        (context, out, outlen))
KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_CIPHER_get_iv_length, "EVP_CIPHER_iv_length", (const EVP_CIPHER *cipher),
                              (cipher))
KESTROW_OPENSSL_FORWARD_OLDER(int, EVP_CIPHER_get_key_length, "EVP_CIPHER_key_length", (const EVP_CIPHER *cipher),
                              (cipher))

} // namespace OpenSSL
} // namespace Kestrow
