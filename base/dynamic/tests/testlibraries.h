#pragma once
// What the test libraries export, and whether a file is loaded right now.

#include <dlfcn.h>

extern "C" int kestrow_test_probe(void);

inline bool loaded(const char *file)
{
    void *handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}
