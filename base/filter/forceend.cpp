#include "base/filter/forceend.h"

#include <algorithm>
#include <cstring>

namespace Kestrow
{
namespace Filter
{

ForceEnd::~ForceEnd()
{
    if (_matched >= _size) return;
    // a destructor must not throw; a failing sink just misses the terminator
    try
    {
        _next->append(_terminator + _matched, _size - _matched, true);
    }
    catch (...)
    {}
}

bool ForceEnd::endsWith(const char *data, size_t size, size_t k) const
{
    if (k <= size) return std::memcmp(data + size - k, _terminator, k) == 0;
    // the data is the middle of the terminator, and the output before it ended
    // with its first k - size bytes; all that output ended with is its first
    // matched bytes, so those must end with that shorter start
    size_t before = k - size;
    if (before > _matched) return false;
    if (size > 0 && std::memcmp(data, _terminator + before, size) != 0) return false;
    return std::memcmp(_terminator + _matched - before, _terminator, before) == 0;
}

size_t ForceEnd::process(const char *data, size_t size, bool last)
{
    size_t k = std::min(_size, _matched + size);
    while (k > 0 && !endsWith(data, size, k)) --k;
    _matched = k;
    return _next->append(data, size, last);
}

} // namespace Filter
} // namespace Kestrow
