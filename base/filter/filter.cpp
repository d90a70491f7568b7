/*
 * Feeds a stream blockwise to the virtual three-argument process, so overrides transform it too.
 */
#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

size_t Filter::process(std::istream &stream)
{
    size_t total = 0;
    char block[4096];
    while (stream.good())
    {
        stream.read(block, sizeof(block));
        // A short final read sets failbit yet delivers bytes: 5000 arrive as 4096, then 904.
        size_t got = static_cast<size_t>(stream.gcount());
        if (got > 0) total += process(block, got, false);
    }
    return total;
}

} // namespace Filter
} // namespace Kestrow
