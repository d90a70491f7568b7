// Certificates, names and ASN.1 strings.
#include "tls/forwarders/forward.h"

namespace Kestrow
{
namespace OpenSSL
{

namespace
{

// the start of OpenSSL 1.0's certificate structure, as far as the forwarders read it
struct Validity10
{
    ASN1_TIME *notBefore;
    ASN1_TIME *notAfter;
};
// The members matter by position: validity is found only because the four pointers before it have
// the sizes and order of the library's own structure. Removing one that looks unused would make
// the date readers follow the wrong pointer.
struct Info10
{
    ASN1_STRING *version;
    ASN1_STRING *serial;
    void *signature;
    X509_NAME *issuer;
    Validity10 *validity;
};
struct Certificate10
{
    Info10 *info;
    void *algorithm;
    ASN1_BIT_STRING *signature;
    int valid;
    // X509_up_ref passes the address of this counter to the library, so the members above must
    // keep their types and order.
    int references;
};

// OpenSSL 1.0's lock number for certificates
constexpr int LockCertificate = 3;

// Reinterprets the pointer without any check, so it holds only for a certificate made by OpenSSL
// 1.0. The callers test openssl10() first, because later releases lay the structure out
// differently.
const Certificate10 *old(const X509 *certificate)
{
    return reinterpret_cast<const Certificate10 *>(certificate);
}

} // namespace

KESTROW_OPENSSL_FORWARD(const char *, X509_verify_cert_error_string, (long error), (error))
KESTROW_OPENSSL_FORWARD(int, X509_check_private_key, (const X509 *certificate, const EVP_PKEY *key), (certificate, key))

long X509_version(const X509 *certificate)
{
    if (library().openssl10())
    {
        // OpenSSL 1.0 offers the version getter as a macro, with no symbol to bind, so the field
        // is read directly. The number counts from zero: a version 3 certificate gives 2, and an
        // absent field, meaning version 1, gives 0.
        static const Dynamic::Function<long(const ASN1_STRING *)> get(library(), "ASN1_INTEGER_get");
        return get(old(certificate)->info->version);
    }
    // A function-local static is constructed when control first reaches it, so this name is not
    // bound on the 1.0 path.
    static const Dynamic::Function<long(const X509 *)> bound(library(), "X509_get_version");
    return bound(certificate);
}

KESTROW_OPENSSL_FORWARD(int, X509_cmp, (const X509 *a, const X509 *b), (a, b))
KESTROW_OPENSSL_FORWARD(X509 *, X509_dup, (X509 * certificate), (certificate))

int X509_up_ref(X509 *certificate)
{
    // The optional binding can be tested, which lets the presence of the function decide the path
    // rather than the release number.
    static const Dynamic::OptionalFunction<int(X509 *)> bound(library(), "X509_up_ref");
    if (bound) return bound(certificate);
    // OpenSSL 1.0 counts references under its own lock
    static const Dynamic::Function<int(int *, int, int, const char *, int)> add(library(), "CRYPTO_add_lock");
    auto *counted = reinterpret_cast<Certificate10 *>(certificate);
    // CRYPTO_add_lock returns the new count. A certificate somebody holds goes from 1 to 2 or
    // higher and yields 1 for success; a result of exactly 1 means the count had been 0, and
    // yields 0.
    return add(&counted->references, 1, LockCertificate, __FILE__, __LINE__) != 1 ? 1 : 0;
}

KESTROW_OPENSSL_FORWARD(int, ASN1_TIME_print, (BIO * bio, const ASN1_TIME *time), (bio, time))

ASN1_TIME *X509_get_notBefore_(const X509 *certificate)
{
    // Either path returns a pointer into the certificate: the caller must not free it, nor use it
    // once the certificate is gone.
    if (library().openssl10()) return old(certificate)->info->validity->notBefore;
    static const Dynamic::Function<ASN1_TIME *(const X509 *)> bound(library(), "X509_getm_notBefore");
    return bound(certificate);
}

ASN1_TIME *X509_get_notAfter_(const X509 *certificate)
{
    if (library().openssl10()) return old(certificate)->info->validity->notAfter;
    static const Dynamic::Function<ASN1_TIME *(const X509 *)> bound(library(), "X509_getm_notAfter");
    return bound(certificate);
}

// Ownership differs among these calls. The issuer and subject names, entries and entry data belong
// to the certificate or name they come from, whereas X509_get_pubkey, X509_get_ext_d2i and
// ASN1_STRING_to_UTF8 hand the caller something to free.
KESTROW_OPENSSL_FORWARD(X509_NAME *, X509_get_issuer_name, (const X509 *certificate), (certificate))
KESTROW_OPENSSL_FORWARD(X509_NAME *, X509_get_subject_name, (const X509 *certificate), (certificate))
KESTROW_OPENSSL_FORWARD(void *, X509_get_ext_d2i, (const X509 *certificate, int nid, int *critical, int *index),
                        (certificate, nid, critical, index))
KESTROW_OPENSSL_FORWARD(EVP_PKEY *, X509_get_pubkey, (X509 * certificate), (certificate))
KESTROW_OPENSSL_FORWARD(int, X509_NAME_print_ex, (BIO * bio, const X509_NAME *name, int indent, unsigned long flags),
                        (bio, name, indent, flags))
KESTROW_OPENSSL_FORWARD(int, X509_NAME_cmp, (const X509_NAME *a, const X509_NAME *b), (a, b))
KESTROW_OPENSSL_FORWARD(int, X509_NAME_get_index_by_NID, (X509_NAME * name, int nid, int last), (name, nid, last))
KESTROW_OPENSSL_FORWARD(X509_NAME_ENTRY *, X509_NAME_get_entry, (const X509_NAME *name, int index), (name, index))
KESTROW_OPENSSL_FORWARD(ASN1_STRING *, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY *entry), (entry))
KESTROW_OPENSSL_FORWARD(void, ASN1_BIT_STRING_free, (ASN1_BIT_STRING * string), (string))
KESTROW_OPENSSL_FORWARD(int, ASN1_STRING_length, (const ASN1_STRING *string), (string))
KESTROW_OPENSSL_FORWARD(int, ASN1_STRING_cmp, (const ASN1_STRING *a, const ASN1_STRING *b), (a, b))
KESTROW_OPENSSL_FORWARD(int, ASN1_STRING_to_UTF8, (unsigned char **out, const ASN1_STRING *in), (out, in))
KESTROW_OPENSSL_FORWARD(void, GENERAL_NAME_free, (GENERAL_NAME * name), (name))
KESTROW_OPENSSL_FORWARD(void, X509_free, (X509 * certificate), (certificate))

} // namespace OpenSSL
} // namespace Kestrow
