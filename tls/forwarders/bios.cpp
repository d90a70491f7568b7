// Memory and filter streams.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

// Each entry names the return type, the OpenSSL function, its parameters and the arguments passed
// on, which must keep the order of the parameters. BIO_ctrl carries requests that OpenSSL's
// headers offer as macros: Base64::encode flushes the filter and fetches the memory stream's text
// through it. BIO_free releases one stream, not the chain behind it.
KESTROW_OPENSSL_FORWARD(BIO *, BIO_new, (const BIO_METHOD *method), (method))
KESTROW_OPENSSL_FORWARD(BIO *, BIO_new_mem_buf, (void *data, int size), (data, size))
KESTROW_OPENSSL_FORWARD(void, BIO_set_flags, (BIO * bio, int flags), (bio, flags))
KESTROW_OPENSSL_FORWARD(BIO *, BIO_push, (BIO * bio, BIO *next), (bio, next))
KESTROW_OPENSSL_FORWARD(int, BIO_write, (BIO * bio, const void *data, int size), (bio, data, size))
KESTROW_OPENSSL_FORWARD(int, BIO_read, (BIO * bio, void *data, int size), (bio, data, size))
KESTROW_OPENSSL_FORWARD(int, BIO_test_flags, (BIO * bio, int flags), (bio, flags))
KESTROW_OPENSSL_FORWARD(const BIO_METHOD *, BIO_f_base64, (), ())
KESTROW_OPENSSL_FORWARD(const BIO_METHOD *, BIO_s_mem, (), ())
KESTROW_OPENSSL_FORWARD(const BIO_METHOD *, BIO_s_file, (), ())
KESTROW_OPENSSL_FORWARD(long, BIO_ctrl, (BIO * bio, int command, long larg, void *parg), (bio, command, larg, parg))
KESTROW_OPENSSL_FORWARD(int, BIO_free, (BIO * bio), (bio))

} // namespace OpenSSL
} // namespace Kestrow
