#pragma once
// Loads a library of OpenSSL's into the process's global scope before any test runs, as a
// program that links it would have it: PRELOAD is "libcrypto" or "libssl".
#include <dlfcn.h>
#include <string>

namespace holdvane_tls_test
{

inline void *preload(const std::string &name)
{
    for (const char *suffix : {".so.3", ".so"})
        if (void *handle = dlopen((name + suffix).c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
    return nullptr;
}

} // namespace holdvane_tls_test
