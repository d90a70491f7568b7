// The loader and the forwarders with an OpenSSL 1.0: the stand-in library is linked into this
// program (so the process exports SSL_CTX_new and the loader takes it from the process), and
// its variants are opened from files by loaders of the tests' own.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tls/base64.h"
#include "tls/library.h"
#include "tls/openssl.h"
#include "tls/sslcontext.h"
#include "tls/connection.h"

extern "C" const char *kestrow_stub_log(void);
extern "C" void kestrow_stub_reset(void);
// Returns the callback last given to CRYPTO_set_locking_callback, or null when there is none,
// without adding an entry to the log.
extern "C" void (*kestrow_stub_callback(void))(int, int, const char *, int);
extern "C" void *kestrow_stub_certificate(void);
extern "C" void *kestrow_stub_key(void);
extern "C" void *kestrow_stub_not_before(void);
extern "C" void *kestrow_stub_not_after(void);
extern "C" void *kestrow_stub_ciphers(void);

namespace OpenSSL = Kestrow::OpenSSL;

namespace
{

// the log of the stand-in behind handle, from mark on
std::string logOf(void *handle)
{
    // Looking the name up in the handle finds that variant's own function and not the one linked
    // into the program. The text is returned as a copy, so a later reset of the log does not
    // change it.
    auto log = reinterpret_cast<const char *(*)()>(dlsym(handle, "kestrow_stub_log"));
    return log != nullptr ? log() : "";
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    // The next search starts one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

} // namespace

TEST(OpenSSL10, TakenFromTheProcessWithItsSetUpAndLocks)
{
    const OpenSSL::Library &library = OpenSSL::library();
    ASSERT_TRUE(library.valid());
    EXPECT_FALSE(library.shared()->file()) << "no file is opened when the process has libssl";
    EXPECT_TRUE(library.openssl10());
    EXPECT_EQ(library.locks(), 41u);
    // This has to be read before anything resets the log: the set-up entries are written when the
    // shared library object is first made, and the other tests clear them.
    std::string log = kestrow_stub_log();
    // the set-up ran once, and the table stood before the callback was installed
    EXPECT_NE(log.find("OpenSSL_add_all_digests SSL_library_init SSL_load_error_strings "
                       "CRYPTO_get_locking_callback CRYPTO_num_locks CRYPTO_set_locking_callback(set)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(OpenSSL::supportsDane());

    // the installed callback locks and unlocks mutex n of the table
    auto callback = kestrow_stub_callback();
    ASSERT_NE(callback, nullptr);
    // Mode 1 locks and mode 2 unlocks. With 41 locks the valid numbers are 0 to 40, so this takes
    // the last mutex of the table.
    callback(1, 40, __FILE__, __LINE__);
    std::atomic<bool> taken{false};
    // The second thread blocks in its first callback until this one unlocks. It then sets the flag
    // and unlocks again, so that the mutex is not left held. The flag is atomic because both
    // threads use it.
    std::thread other([&] {
        callback(1, 40, __FILE__, __LINE__);
        taken = true;
        callback(2, 40, __FILE__, __LINE__);
    });
    // Gives the thread time to reach the lock; a callback that did not lock would let it set the
    // flag by now. A thread that starts late cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "mutex 40 was held";
    // The unlock must come before the join, or both threads would wait for each other for ever.
    callback(2, 40, __FILE__, __LINE__);
    other.join();
    EXPECT_TRUE(taken);
}

TEST(OpenSSL10, ForwardersBindTheNamesOfTheRelease)
{
    // Makes the library before the log is cleared. Otherwise, when this test runs alone, the
    // set-up entries would land in the log compared below.
    OpenSSL::library();
    kestrow_stub_reset();
    EXPECT_NE(OpenSSL::TLS_client_method(), nullptr);
    EXPECT_NE(OpenSSL::TLS_server_method(), nullptr);
    EXPECT_EQ(OpenSSL::stack_num(nullptr), 7);
    EXPECT_EQ(OpenSSL::EVP_MD_get_size(nullptr), 20);
    EXPECT_EQ(OpenSSL::SSL_CTX_set_options(nullptr, OpenSSL::SSL_OP_NO_SSLv3), OpenSSL::SSL_OP_NO_SSLv3);
    OpenSSL::CRYPTO_free(nullptr);
    std::string log = kestrow_stub_log();
    // The whole log is compared, so an extra call, a missing one or a different order fails as
    // well as a wrong name.
    EXPECT_EQ(log, "SSLv23_client_method SSLv23_server_method sk_num EVP_MD_size SSL_CTX_ctrl(32,33554432) "
                   "CRYPTO_free(1)");

    // functions 1.0 lacks: a fixed result, and nothing called
    kestrow_stub_reset();
    EXPECT_EQ(OpenSSL::SSL_CTX_set_security_level(nullptr, 0), -1);
    EXPECT_EQ(OpenSSL::SSL_CTX_set_ciphersuites(nullptr, "TLS_AES_128_GCM_SHA256"), 0);
    EXPECT_EQ(OpenSSL::SSL_has_pending(nullptr), 0);
    EXPECT_EQ(std::string(kestrow_stub_log()), "");
}

TEST(OpenSSL10, StructuresAreReadWhereFunctionsAreMissing)
{
    OpenSSL::library();
    auto *certificate = static_cast<OpenSSL::X509 *>(kestrow_stub_certificate());
    auto *key = static_cast<OpenSSL::EVP_PKEY *>(kestrow_stub_key());
    kestrow_stub_reset();
    // Equal pointers prove that the right fields are followed, from the certificate to its info,
    // its validity and then the date. These reads call no function, so they leave nothing in the
    // log.
    EXPECT_EQ(static_cast<void *>(OpenSSL::X509_get_notBefore_(certificate)), kestrow_stub_not_before());
    EXPECT_EQ(static_cast<void *>(OpenSSL::X509_get_notAfter_(certificate)), kestrow_stub_not_after());
    EXPECT_EQ(OpenSSL::X509_version(certificate), 2);
    // The count is raised through CRYPTO_add_lock, with lock type 3 for certificates and 10 for
    // keys. That function returns the new count, while the forwarder answers 1 for success.
    EXPECT_EQ(OpenSSL::X509_up_ref(certificate), 1);
    EXPECT_EQ(OpenSSL::EVP_PKEY_up_ref(key), 1);
    OpenSSL::SSL_CTX *context = OpenSSL::SSL_CTX_new(OpenSSL::TLS_client_method());
    EXPECT_EQ(static_cast<void *>(OpenSSL::SSL_CTX_get_ciphers(context)), kestrow_stub_ciphers());
    EXPECT_EQ(OpenSSL::SSL_CTX_get_ciphers(nullptr), nullptr);
    OpenSSL::EVP_CIPHER_CTX *cipher = OpenSSL::EVP_CIPHER_CTX_new();
    ASSERT_NE(cipher, nullptr);
    OpenSSL::EVP_CIPHER_CTX_free(cipher);
    // The log is read before the context is freed, so SSL_CTX_free is not part of the expected
    // text.
    EXPECT_EQ(std::string(kestrow_stub_log()),
              "ASN1_INTEGER_get(version) CRYPTO_add_lock(3) CRYPTO_add_lock(10) SSLv23_client_method "
              "SSL_CTX_new(client) EVP_CIPHER_CTX_init EVP_CIPHER_CTX_cleanup");
    OpenSSL::SSL_CTX_free(context);
}

TEST(OpenSSL10, MissingFunctionsThrowAtEveryCallAndOthersStillWork)
{
    // The second round shows that a failed lookup is not mistaken for a bound function: the next
    // call throws the same error again.
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            OpenSSL::SSL_CTX_dane_enable(nullptr);
            FAIL() << "bound a function the library lacks";
        }
        catch (const std::runtime_error &error)
        {
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix and leaves the rest of the text, which comes from the loader, open.
            EXPECT_EQ(std::string(error.what()).rfind("Method SSL_CTX_dane_enable not found ", 0), 0u) << error.what();
        }
        EXPECT_EQ(OpenSSL::stack_num(nullptr), 7);
    }
}

TEST(OpenSSL10, ContextsAndConnectionsOfTheOldRelease)
{
    // the version controls came with 1.1.0
    try
    {
        OpenSSL::SslContext limited(OpenSSL::TLS1_2_VERSION, OpenSSL::TLS1_3_VERSION);
        FAIL() << "limited a context the library cannot limit";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "invalid min version for context");
    }
    EXPECT_THROW(OpenSSL::SslContext dane(OpenSSL::SslContext::daneClient), std::runtime_error);

    // no host name check in 1.0: a client connection is refused, never left unverified
    OpenSSL::SslContext client(true);
    ASSERT_NE(client.context(), nullptr);
    // Cleared after the context is made, so that the entries checked below come from the
    // connection alone.
    kestrow_stub_reset();
    try
    {
        OpenSSL::Connection connection(client, 0, "localhost");
        FAIL() << "a client connection stood without a host name check";
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Method SSL_add1_host not found ", 0), 0u) << error.what();
    }
    // Peer verification is already switched on when the missing host name function stops the
    // constructor.
    EXPECT_TRUE(contains(kestrow_stub_log(), "SSL_set_verify(peer)")) << kestrow_stub_log();
    // The text "SSL_free" does not occur within "SSL_CTX_free", so freeing a context could not
    // satisfy this check.
    EXPECT_TRUE(contains(kestrow_stub_log(), "SSL_free")) << "the SSL made so far is freed";
}

TEST(OpenSSL10, AContextWhoseSetUpThrowsIsFreedOnce)
{
    // each throws after its context exists: the stand-in lacks SSL_CTX_use_certificate_chain_file
    // and SSL_CTX_dane_enable, and refuses the version limits
    struct Case
    {
        const char *name;
        // A function, because each case uses a different constructor and the exception has to
        // arise inside the try block below.
        std::function<void()> make;
        const char *message; // the start of the error's text
    } cases[] = {
        {"chain and key", [] { OpenSSL::SslContext context("chain.pem", "key.pem"); },
         "Method SSL_CTX_use_certificate_chain_file not found "},
        {"dane client", [] { OpenSSL::SslContext context(OpenSSL::SslContext::daneClient); },
         "Method SSL_CTX_dane_enable not found "},
        {"version limits", [] { OpenSSL::SslContext context(OpenSSL::TLS1_2_VERSION, OpenSSL::TLS1_3_VERSION); },
         "invalid min version for context"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        kestrow_stub_reset();
        try
        {
            c.make();
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "the context stood";
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
        // One creation proves that the failure came after the context existed. One release then
        // rules out both a leak and a double free.
        EXPECT_EQ(occurrences(kestrow_stub_log(), "SSL_CTX_new"), 1u) << kestrow_stub_log();
        EXPECT_EQ(occurrences(kestrow_stub_log(), "SSL_CTX_free"), 1u) << kestrow_stub_log();
    }
}

TEST(OpenSSL10, Base64FreesBothBiosWhenAForwarderThrows)
{
    // the stand-in lacks BIO_push, the first call after both BIOs are made
    const struct Case
    {
        bool newlines;
        const char *log;
    } cases[] = {
        {false, "BIO_new(base64) BIO_set_flags(no newlines) BIO_new(memory) BIO_free(memory) BIO_free(base64)"},
        {true, "BIO_new(base64) BIO_new(memory) BIO_free(memory) BIO_free(base64)"},
    };
    // Keeps the set-up entries out of the first case, whose log is compared in full.
    OpenSSL::library();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.newlines ? "with newlines" : "one line");
        kestrow_stub_reset();
        try
        {
            OpenSSL::Base64::encode("abc", 3, c.newlines);
            ADD_FAILURE() << "encoded without BIO_push";
        }
        catch (const std::runtime_error &error)
        {
            EXPECT_EQ(std::string(error.what()).rfind("Method BIO_push not found ", 0), 0u) << error.what();
        }
        // The exact text fixes the order too: each BIO is freed once, the memory BIO before the
        // base64 one, the reverse of how they were made.
        EXPECT_STREQ(kestrow_stub_log(), c.log);
    }
}

TEST(OpenSSL10, OpenedFromAFile)
{
    struct Case
    {
        const char *file;
        bool openssl10;
        size_t locks;
        const char *setup;   // expected in the log after construction
        const char *cleanup; // expected in the log after destruction
    } cases[] = {
        {STUB_FILE, true, 41,
         "OpenSSL_add_all_digests SSL_library_init SSL_load_error_strings CRYPTO_get_locking_callback "
         "CRYPTO_num_locks CRYPTO_set_locking_callback(set)",
         "CRYPTO_get_locking_callback CRYPTO_set_locking_callback(null) CONF_modules_free ENGINE_cleanup "
         "CONF_modules_unload(1) EVP_cleanup CRYPTO_cleanup_all_ex_data ERR_free_strings"},
        // a callback of someone else's: no table, and nothing taken away at exit
        {STUB_PRESET_FILE, true, 0,
         "OpenSSL_add_all_digests SSL_library_init SSL_load_error_strings CRYPTO_get_locking_callback",
         "CRYPTO_get_locking_callback CONF_modules_free ENGINE_cleanup CONF_modules_unload(1) EVP_cleanup "
         "CRYPTO_cleanup_all_ex_data ERR_free_strings"},
        // a later release: neither set-up nor clean-up
        {STUB_LATER_FILE, false, 0, "", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        // The first name cannot be opened, so the loader has to go on to the second, and name()
        // must then report the file that did open.
        const char *const names[] = {STUB_MISSING_FILE, c.file, nullptr};
        void *handle = nullptr;
        {
            OpenSSL::Library library("kestrow_no_such_probe", names);
            ASSERT_TRUE(library.valid());
            EXPECT_TRUE(library.shared()->file());
            EXPECT_STREQ(library.shared()->name(), c.file);
            EXPECT_EQ(library.openssl10(), c.openssl10);
            EXPECT_EQ(library.locks(), c.locks);
            // RTLD_NOLOAD loads nothing: it gives a handle only if the file is loaded already, and
            // adds a reference. That reference keeps the variant and its static log in memory
            // after the loader closes its own handle.
            handle = dlopen(c.file, RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(handle, nullptr);
            // The later variant exports the old set-up functions as well, so its empty log shows
            // that they were passed over by choice and not for want of the names.
            EXPECT_EQ(logOf(handle), c.setup);
            // Clears the set-up entries just before the block ends, so that what follows in the
            // log comes from the destructor.
            reinterpret_cast<void (*)()>(dlsym(handle, "kestrow_stub_reset"))();
        }
        EXPECT_EQ(logOf(handle), c.cleanup);
        // Gives back the reference taken by dlopen above; until here the log could still be read.
        dlclose(handle);
    }
}

TEST(OpenSSL10, ASetUpThatFailsLeavesNothingBehind)
{
    const char *const names[] = {STUB_BROKEN_FILE, nullptr};
    // Calling an empty std::function throws bad_function_call, which is how the absent
    // SSL_load_error_strings shows itself during the set-up.
    EXPECT_THROW(OpenSSL::Library library("kestrow_no_such_probe", names), std::bad_function_call);
    // With RTLD_NOLOAD a null result means that the file is no longer loaded, so the handle was
    // closed although the constructor threw.
    EXPECT_EQ(dlopen(STUB_BROKEN_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the file is closed again";

    // a library taken from the process is not cleaned up
    kestrow_stub_reset();
    {
        OpenSSL::Library again(OpenSSL::probe, OpenSSL::versions);
        EXPECT_FALSE(again.shared()->file());
        EXPECT_TRUE(again.openssl10());
    }
    // EVP_cleanup stands for the whole clean-up here. Running it would tear down a library that
    // the process, and the shared library object with it, still uses.
    EXPECT_FALSE(contains(kestrow_stub_log(), "EVP_cleanup")) << kestrow_stub_log();
}
