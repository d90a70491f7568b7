/*
 * Forwards the input in runs, cutting it at each byte of the set.
 */
#include "httpd/mime/strip.h"

#include <cstring>

namespace Kestrow
{
namespace Filter
{

size_t Strip::process(const char *data, size_t size, bool last)
{
    size_t total = 0;
    size_t start = 0;
    // The extra round at i == size flushes the last run.
    for (size_t i = 0; i <= size; ++i)
    {
        // strchr finds the terminator for a zero byte, so zero is tested first and kept.
        if (i < size && (data[i] == 0 || std::strchr(_set, data[i]) == nullptr)) continue;
        if (i > start) total += _next->append(data + start, i - start, last);
        start = i + 1;
    }
    return total;
}

} // namespace Filter
} // namespace Kestrow
