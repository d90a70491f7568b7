// Growable buffers, big numbers and object identifiers.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

// Both ends of a buffer's life go through the library, so that it is released by the same
// allocator that made it.
KESTROW_OPENSSL_FORWARD(BUF_MEM *, BUF_MEM_new, (), ())
KESTROW_OPENSSL_FORWARD(void, BUF_MEM_free, (BUF_MEM * buffer), (buffer))

size_t BUF_MEM_grow(BUF_MEM *buffer, int size)
{
    // The symbol takes a size_t where this function takes an int, so the forwarding macro, which
    // has one parameter list for both, cannot be used.
    static const Dynamic::Function<size_t(BUF_MEM *, size_t)> bound(library(), "BUF_MEM_grow");
    // A negative size becomes 0, since a plain cast would turn -1 into the largest size_t. So -5
    // asks for 0 bytes and 4096 for 4096.
    return bound(buffer, size < 0 ? 0 : size_t(size));
}

// Null results pass through unchanged.
KESTROW_OPENSSL_FORWARD(BIGNUM *, BN_new, (), ())
KESTROW_OPENSSL_FORWARD(void, BN_clear_free, (BIGNUM * number), (number))
KESTROW_OPENSSL_FORWARD(int, BN_set_word, (BIGNUM * number, BN_ULONG word), (number, word))
KESTROW_OPENSSL_FORWARD(char *, BN_bn2dec, (const BIGNUM *number), (number))
KESTROW_OPENSSL_FORWARD(int, BN_bn2bin, (const BIGNUM *number, unsigned char *to), (number, to))
KESTROW_OPENSSL_FORWARD(BIGNUM *, BN_bin2bn, (const unsigned char *data, int size, BIGNUM *number),
                        (data, size, number))
KESTROW_OPENSSL_FORWARD(int, BN_num_bits, (const BIGNUM *number), (number))
KESTROW_OPENSSL_FORWARD(BIGNUM *, BN_dup, (const BIGNUM *number), (number))

KESTROW_OPENSSL_FORWARD(int, OBJ_obj2nid, (const ASN1_OBJECT *object), (object))
KESTROW_OPENSSL_FORWARD(int, OBJ_ln2nid, (const char *name), (name))
KESTROW_OPENSSL_FORWARD(int, OBJ_sn2nid, (const char *name), (name))
KESTROW_OPENSSL_FORWARD(ASN1_OBJECT *, OBJ_nid2obj, (int nid), (nid))
KESTROW_OPENSSL_FORWARD(const char *, OBJ_nid2ln, (int nid), (nid))
KESTROW_OPENSSL_FORWARD(const char *, OBJ_nid2sn, (int nid), (nid))

} // namespace OpenSSL
} // namespace Kestrow
