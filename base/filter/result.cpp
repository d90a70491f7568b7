/*
 * Feeds a stream blockwise to the three-argument append, which subclasses implement.
 */
#include "base/filter/result.h"

namespace Kestrow
{
namespace Filter
{

size_t Result::append(std::istream &stream)
{
    size_t total = 0;
    char block[4096];
    while (stream.good())
    {
        stream.read(block, sizeof(block));
        size_t got = static_cast<size_t>(stream.gcount());
        // After exactly 4096 bytes the stream is still good; the next read gets nothing and is
        // skipped.
        if (got > 0) total += append(block, got, false);
    }
    return total;
}

} // namespace Filter
} // namespace Kestrow
