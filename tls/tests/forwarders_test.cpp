// The loader and the forwarders with the system's OpenSSL, opened from the list of file names:
// the program links no OpenSSL, and only libcrypto is loaded into its global scope beforehand,
// which must not be taken for libssl.
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "tls/library.h"
#include "tls/openssl.h"
#include "tls/sslcontext.h"
#include "tls/tests/preload.h"

namespace OpenSSL = Kestrow::OpenSSL;

namespace
{

// Runs while the program's static objects are set up, before main and so before a test can ask for
// the library. The handle is kept so that the first test can tell whether the load worked.
void *const crypto = holdvane_tls_test::preload("libcrypto");

// Writes two lowercase digits for each byte, high half first: 0xa9 gives digits[10] and digits[9],
// so "a9". A size of zero gives "".
std::string hex(const unsigned char *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

} // namespace

TEST(Loader, OpensLibsslFromTheListWhenOnlyLibcryptoIsLoaded)
{
    ASSERT_NE(crypto, nullptr);
    // RTLD_DEFAULT searches the global scope, so this proves the premise of the test: a loader
    // that looked for a libcrypto name there would wrongly take the process to have libssl.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "BIO_new"), nullptr) << "libcrypto is in the process";
    const OpenSSL::Library &library = OpenSSL::library();
    ASSERT_TRUE(OpenSSL::valid());
    EXPECT_EQ(OpenSSL::handle(), library.handle());
    EXPECT_TRUE(library.shared()->file());
    bool listed = false;
    // The names are compared as text, and the null pointer at the end of the list stops the loop.
    for (const char *const *name = OpenSSL::versions; *name != nullptr; ++name)
        listed = listed || std::strcmp(*name, library.shared()->name()) == 0;
    EXPECT_TRUE(listed) << library.shared()->name();
    EXPECT_FALSE(library.openssl10());
    EXPECT_EQ(library.locks(), 0u);
    EXPECT_TRUE(OpenSSL::supportsDane());
}

TEST(Loader, TheListCoversEveryRelease)
{
    size_t count = 0;
    while (OpenSSL::versions[count] != nullptr) ++count;
    // The closing null pointer is not counted, so 79 names have the indexes 0 to 78. The names
    // checked below pin the order as well: one inserted in the middle would shift those after it.
    EXPECT_EQ(count, 79u);
    EXPECT_STREQ(OpenSSL::versions[0], "libssl.so");
    EXPECT_STREQ(OpenSSL::versions[1], "libssl.so.3");
    EXPECT_STREQ(OpenSSL::versions[46], "libssl.so.1.0.2k");
    EXPECT_STREQ(OpenSSL::versions[78], "libssl.so.1.0.0");
}

TEST(Forwarders, BindTheNamesOfALaterRelease)
{
    // names by release, older names first, per-call choices
    EXPECT_NE(OpenSSL::TLS_client_method(), nullptr);
    EXPECT_NE(OpenSSL::TLS_server_method(), nullptr);
    EXPECT_EQ(OpenSSL::EVP_MD_get_size(OpenSSL::EVP_sha256()), 32);
    // The type of a digest is its numeric object identifier, which is 64 for SHA-1, and not its
    // size of 20 bytes.
    EXPECT_EQ(OpenSSL::EVP_MD_get_type(OpenSSL::EVP_sha1()), 64);
    EXPECT_EQ(OpenSSL::EVP_CIPHER_get_key_length(OpenSSL::EVP_aes_256_cbc()), 32);
    EXPECT_EQ(OpenSSL::EVP_CIPHER_get_iv_length(OpenSSL::EVP_aes_256_cbc()), 16);
    EXPECT_EQ(OpenSSL::EVP_CIPHER_get_block_size(OpenSSL::EVP_aes_256_cbc()), 16);

    OpenSSL::STACK *stack = OpenSSL::stack_new_null();
    int a = 1, b = 2, c = 3;
    OpenSSL::stack_push(stack, &a);
    OpenSSL::stack_push(stack, &b);
    // Push appends and unshift puts in front, so the order is c, a, b: index 0 holds c and pop
    // takes b from the end. The stack holds only pointers, and stack_free leaves the local
    // variables alone.
    OpenSSL::stack_unshift(stack, &c);
    EXPECT_EQ(OpenSSL::stack_num(stack), 3);
    EXPECT_EQ(OpenSSL::stack_value(stack, 0), &c);
    EXPECT_EQ(OpenSSL::stack_pop(stack), &b);
    OpenSSL::stack_free(stack);

    OpenSSL::SSL_CTX *context = OpenSSL::SSL_CTX_new(OpenSSL::TLS_client_method());
    ASSERT_NE(context, nullptr);
    // The call returns the whole option mask, which may hold default bits too, so only the
    // requested bit is tested.
    EXPECT_NE(OpenSSL::SSL_CTX_set_options(context, OpenSSL::SSL_OP_NO_SSLv3) & OpenSSL::SSL_OP_NO_SSLv3, 0);
    // OpenSSL's own function returns nothing. The 1 comes from the forwarder and says that the
    // library has the function; without it the result is -1.
    EXPECT_EQ(OpenSSL::SSL_CTX_set_security_level(context, 2), 1);
    EXPECT_EQ(OpenSSL::SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256"), 1);
    EXPECT_GT(OpenSSL::stack_num(OpenSSL::SSL_CTX_get_ciphers(context)), 0);
    OpenSSL::SSL_CTX_free(context);

    // memory of OpenSSL's is given back with a source position
    OpenSSL::BIGNUM *number = OpenSSL::BN_new();
    OpenSSL::BN_set_word(number, 123456789);
    // The caller owns this string, and it comes from OpenSSL's allocator, so it must go back
    // through CRYPTO_free and not through free.
    char *text = OpenSSL::BN_bn2dec(number);
    EXPECT_STREQ(text, "123456789");
    OpenSSL::CRYPTO_free(text);
    OpenSSL::BN_clear_free(number);

    EXPECT_STRNE(OpenSSL::OpenSSL_version(0), "");
}

TEST(Forwarders, DigestsAndCertificates)
{
    const unsigned char abc[] = {'a', 'b', 'c'};
    unsigned char digest[64];
    OpenSSL::SHA1(abc, 3, digest);
    EXPECT_EQ(hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    OpenSSL::SHA256(abc, 3, digest);
    EXPECT_EQ(hex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    unsigned int length = 0;
    OpenSSL::HMAC(OpenSSL::EVP_sha256(), "key", 3, abc, 3, digest, &length);
    EXPECT_EQ(length, 32u);

    OpenSSL::EVP_MD_CTX *context = OpenSSL::EVP_MD_CTX_new();
    ASSERT_EQ(OpenSSL::EVP_DigestInit_ex(context, OpenSSL::EVP_md5(), nullptr), 1);
    OpenSSL::EVP_DigestUpdate(context, abc, 3);
    // The length is overwritten here: the 32 left by HMAC becomes 16 for MD5, so hex yields 32
    // digits.
    OpenSSL::EVP_DigestFinal_ex(context, digest, &length);
    EXPECT_EQ(hex(digest, length), "900150983cd24fb0d6963f7d28e17f72");
    OpenSSL::EVP_MD_CTX_free(context);

    OpenSSL::EVP_CIPHER_CTX *cipher = OpenSSL::EVP_CIPHER_CTX_new();
    ASSERT_NE(cipher, nullptr);
    OpenSSL::EVP_CIPHER_CTX_free(cipher);

    OpenSSL::BIO *file = OpenSSL::BIO_new(OpenSSL::BIO_s_file());
    // BIO_read_filename
    ASSERT_EQ(OpenSSL::BIO_ctrl(file, 108, 0x01 | 0x02, const_cast<char *>(HOLDVANE_TEST_TLS_DIR "/ca.pem")), 1);
    OpenSSL::X509 *certificate = OpenSSL::PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    OpenSSL::BIO_free(file);
    ASSERT_NE(certificate, nullptr);
    // The encoded version counts from zero, so 2 means an X.509 version 3 certificate.
    EXPECT_EQ(OpenSSL::X509_version(certificate), 2);
    EXPECT_NE(OpenSSL::X509_get_notBefore_(certificate), nullptr);
    EXPECT_NE(OpenSSL::X509_get_notAfter_(certificate), nullptr);
    EXPECT_EQ(OpenSSL::X509_up_ref(certificate), 1);
    EXPECT_EQ(OpenSSL::X509_cmp(certificate, certificate), 0);
    OpenSSL::X509_NAME *subject = OpenSSL::X509_get_subject_name(certificate);
    // The search starts after the given index, so -1 includes the first entry. A negative result
    // means no such entry and must not reach X509_NAME_get_entry.
    int index = OpenSSL::X509_NAME_get_index_by_NID(subject, OpenSSL::OBJ_sn2nid("CN"), -1);
    ASSERT_GE(index, 0);
    unsigned char *name = nullptr;
    int size = OpenSSL::ASN1_STRING_to_UTF8(
        &name, OpenSSL::X509_NAME_ENTRY_get_data(OpenSSL::X509_NAME_get_entry(subject, index)));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(name), size_t(size)), "holdvane test CA");
    OpenSSL::CRYPTO_free(name);
    // Two frees match two references: the one from reading the file and the one added by
    // X509_up_ref. The first only lowers the count, the second releases the certificate.
    OpenSSL::X509_free(certificate);
    OpenSSL::X509_free(certificate);
}
