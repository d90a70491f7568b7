// Test helper: the bytes the process holds on its heap now, so that a test can tell whether
// something keeps memory it no longer needs.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOLDVANE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HOLDVANE_TEST_ASAN 1
#endif

#ifdef HOLDVANE_TEST_ASAN
// the sanitizer's allocator, which keeps freed blocks a while and so hides them from glibc's counts
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace Kestrow
{
namespace Network
{
namespace Testing
{

// what the allocator handed out and was not freed
inline size_t heapInUse()
{
#ifdef HOLDVANE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace Testing
} // namespace Network
} // namespace Kestrow
