// Errors, the version, random numbers and memory.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

KESTROW_OPENSSL_FORWARD(const char *, ERR_reason_error_string, (unsigned long error), (error))
KESTROW_OPENSSL_FORWARD(unsigned long, ERR_get_error, (), ())
KESTROW_OPENSSL_FORWARD(char *, ERR_error_string, (unsigned long error, char *buffer), (error, buffer))
KESTROW_OPENSSL_FORWARD(void, ERR_clear_error, (), ())

// 1.0 names the function after its predecessor
KESTROW_OPENSSL_FORWARD_RELEASE(const char *, OpenSSL_version, "SSLeay_version", "OpenSSL_version", (int type), (type))
KESTROW_OPENSSL_FORWARD(int, RAND_bytes, (unsigned char *buffer, int size), (buffer, size))

void CRYPTO_free(void *pointer)
{
    if (library().openssl10())
    {
        static const Dynamic::Function<void(void *)> bound(library(), "CRYPTO_free");
        bound(pointer);
        return;
    }
    // from 1.1.0 on the caller's source position comes along, for OpenSSL's memory debugging
    static const Dynamic::Function<void(void *, const char *, int)> bound(library(), "CRYPTO_free");
    bound(pointer, __FILE__, __LINE__);
}

} // namespace OpenSSL
} // namespace Kestrow
