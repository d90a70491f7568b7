#include "tls/library.h"

#include <atomic>

#include "base/dynamic/optionalfunction.h"

namespace Kestrow
{
namespace OpenSSL
{

const char *const versions[] = {
    "libssl.so",        "libssl.so.3",      "libssl.so.1",      "libssl.so.1.1",    "libssl.so.1.1.1s",
    "libssl.so.1.1.1r", "libssl.so.1.1.1q", "libssl.so.1.1.1p", "libssl.so.1.1.1o", "libssl.so.1.1.1n",
    "libssl.so.1.1.1m", "libssl.so.1.1.1l", "libssl.so.1.1.1k", "libssl.so.1.1.1j", "libssl.so.1.1.1i",
    "libssl.so.1.1.1h", "libssl.so.1.1.1g", "libssl.so.1.1.1f", "libssl.so.1.1.1e", "libssl.so.1.1.1d",
    "libssl.so.1.1.1c", "libssl.so.1.1.1b", "libssl.so.1.1.1a", "libssl.so.1.1.1",  "libssl.so.1.1.0l",
    "libssl.so.1.1.0k", "libssl.so.1.1.0j", "libssl.so.1.1.0i", "libssl.so.1.1.0h", "libssl.so.1.1.0g",
    "libssl.so.1.1.0f", "libssl.so.1.1.0e", "libssl.so.1.1.0d", "libssl.so.1.1.0c", "libssl.so.1.1.0b",
    "libssl.so.1.1.0a", "libssl.so.1.1.0",  "libssl.so.1.0.2t", "libssl.so.1.0.2s", "libssl.so.1.0.2r",
    "libssl.so.1.0.2q", "libssl.so.1.0.2p", "libssl.so.1.0.2o", "libssl.so.1.0.2n", "libssl.so.1.0.2m",
    "libssl.so.1.0.2l", "libssl.so.1.0.2k", "libssl.so.1.0.2j", "libssl.so.1.0.2i", "libssl.so.1.0.2h",
    "libssl.so.1.0.2g", "libssl.so.1.0.2f", "libssl.so.1.0.2e", "libssl.so.1.0.2d", "libssl.so.1.0.2c",
    "libssl.so.1.0.2b", "libssl.so.1.0.2a", "libssl.so.1.0.2",  "libssl.so.1.0.1w", "libssl.so.1.0.1v",
    "libssl.so.1.0.1u", "libssl.so.1.0.1t", "libssl.so.1.0.1s", "libssl.so.1.0.1r", "libssl.so.1.0.1q",
    "libssl.so.1.0.1p", "libssl.so.1.0.1o", "libssl.so.1.0.1n", "libssl.so.1.0.1m", "libssl.so.1.0.1l",
    "libssl.so.1.0.1k", "libssl.so.1.0.1j", "libssl.so.1.0.1i", "libssl.so.1.0.1h", "libssl.so.1.0.1g",
    "libssl.so.1.0.1f", "libssl.so.1.0.1e", "libssl.so.1.0.1",  "libssl.so.1.0.0",  nullptr,
};

// SSL_CTX_new lives in libssl: a process that holds only libcrypto (which exports BIO_new and
// the rest of the crypto functions) still needs libssl opened
const char *const probe = "SSL_CTX_new";

namespace
{

using LockingCallback = void (*)(int mode, int n, const char *file, int line);

// the lock table that do_lock serves: the one of the library that installed it
std::atomic<std::mutex *> table{nullptr};

// OpenSSL 1.0 asks for mutex n to be locked (bit 1 of mode) or unlocked, from any thread
void do_lock(int mode, int n, const char *, int)
{
    std::mutex *locks = table.load(std::memory_order_acquire);
    if (locks == nullptr) return;
    if ((mode & 1) != 0)
        locks[n].lock();
    else
        locks[n].unlock();
}

} // namespace

Library::Library() : Library(probe, versions) {}

Library::Library(const char *probe, const char *const *names) : Dynamic::Library(probe, names)
{
    if (valid()) setup();
}

void Library::setup()
{
    Dynamic::OptionalFunction<void(LockingCallback)> setLocking(*this, "CRYPTO_set_locking_callback");
    Dynamic::OptionalFunction<void()> addDigests(*this, "OpenSSL_add_all_digests");
    Dynamic::OptionalFunction<int()> libraryInit(*this, "SSL_library_init");
    Dynamic::OptionalFunction<void()> loadStrings(*this, "SSL_load_error_strings");
    Dynamic::OptionalFunction<LockingCallback()> getLocking(*this, "CRYPTO_get_locking_callback");
    Dynamic::OptionalFunction<int()> numLocks(*this, "CRYPTO_num_locks");

    // 1.1.0 and later neither export the locking functions nor need any of this
    if (!setLocking) return;
    if (Dynamic::OptionalFunction<const void *()>(*this, "TLS_client_method")) return;

    // OpenSSL 1.0; a missing function throws std::bad_function_call before any callback is
    // installed, and the loader is made again at the next call
    _openssl10 = true;
    addDigests();
    libraryInit();
    loadStrings();
    if (getLocking() != nullptr) return;
    int count = numLocks();
    if (count < 0) count = 0;
    _locks.reset(new std::mutex[size_t(count)]);
    _count = size_t(count);
    table.store(_locks.get(), std::memory_order_release);
    setLocking(&do_lock);
}

Library::~Library()
{
    // OpenSSL taken from the process belongs to whoever loaded it
    if (valid() && shared()->file() && _openssl10)
    {
        try
        {
            cleanup();
        }
        catch (...)
        {
            // the process is ending: a clean-up that cannot run is skipped
        }
    }
    if (_locks && table.load() == _locks.get())
    {
        // still installed (the library could not take it back): the table must outlive it
        (void)_locks.release();
    }
}

void Library::cleanup()
{
    // a build without engines lacks ENGINE_cleanup: each step runs when it is there
    Dynamic::OptionalFunction<void()> confFree(*this, "CONF_modules_free");
    Dynamic::OptionalFunction<void()> engineCleanup(*this, "ENGINE_cleanup");
    Dynamic::OptionalFunction<void(int)> confUnload(*this, "CONF_modules_unload");
    Dynamic::OptionalFunction<void()> evpCleanup(*this, "EVP_cleanup");
    Dynamic::OptionalFunction<void()> exDataCleanup(*this, "CRYPTO_cleanup_all_ex_data");
    Dynamic::OptionalFunction<void()> freeStrings(*this, "ERR_free_strings");
    Dynamic::OptionalFunction<LockingCallback()> getLocking(*this, "CRYPTO_get_locking_callback");
    Dynamic::OptionalFunction<void(LockingCallback)> setLocking(*this, "CRYPTO_set_locking_callback");

    // only the own callback is taken back; one installed by someone else stays
    if (getLocking && setLocking && getLocking() == &do_lock)
    {
        setLocking(nullptr);
        if (table.load() == _locks.get()) table.store(nullptr);
    }
    if (confFree) confFree();
    if (engineCleanup) engineCleanup();
    if (confUnload) confUnload(1);
    if (evpCleanup) evpCleanup();
    if (exDataCleanup) exDataCleanup();
    if (freeStrings) freeStrings();
}

const Library &library()
{
    static const Library library;
    return library;
}

bool valid()
{
    return library().valid();
}

void *handle()
{
    return library().handle();
}

bool supportsDane()
{
    return Dynamic::OptionalFunction<int(void *)>(library(), "SSL_CTX_dane_enable") ? true : false;
}

} // namespace OpenSSL
} // namespace Kestrow
