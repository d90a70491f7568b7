/*
 * Converts between size texts and byte counts: a number and an optional unit are read and
 * multiplied as floats, then pinned to the 64-bit range. The way back shifts by powers of 1024 and
 * drops the remainder.
 */
#include "base/toolbox/datasize.h"

#include <strings.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace Kestrow
{
namespace Toolbox
{

namespace
{

uint64_t parsesize(std::istringstream &stream)
{
    float number = 0;
    stream >> number;
    std::string word;
    stream >> word;

    // No unit or an unknown one counts as bytes; "1.5kb" gives 1.5 * 1024 = 1536.
    float factor = 1;
    if (strcasecmp(word.c_str(), "kb") == 0)
        factor = 1024.0f;
    else if (strcasecmp(word.c_str(), "mb") == 0)
        factor = 1048576.0f;
    else if (strcasecmp(word.c_str(), "gb") == 0)
        factor = 1073741824.0f;
    else if (strcasecmp(word.c_str(), "tb") == 0)
        factor = 1099511627776.0f;

    // float to integer is undefined outside the target's range: pin both ends
    float product = number * factor;
    // Written as a negation so that NaN, which fails every ordered comparison, also gives 0.
    if (!(product > 0.0f)) return 0;
    if (product >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(product);
}

} // namespace

DataSize::DataSize(const std::string &text)
{
    std::istringstream stream(text);
    _bytes = parsesize(stream);
}

std::string DataSize::humanReadable(int) const
{
    // The comparison is strict: exactly 1048576 bytes falls through to "1024KB", and one byte more
    // gives "1MB".
    if (_bytes > (uint64_t(1) << 40)) return std::to_string(_bytes >> 40) + "TB";
    if (_bytes > (uint64_t(1) << 30)) return std::to_string(_bytes >> 30) + "GB";
    if (_bytes > (uint64_t(1) << 20)) return std::to_string(_bytes >> 20) + "MB";
    if (_bytes <= 1024) return std::to_string(_bytes) + "B";
    return std::to_string(_bytes >> 10) + "KB";
}

} // namespace Toolbox
} // namespace Kestrow
