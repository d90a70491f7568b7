/*
 * Appends nonempty chunks to the caller's string and returns the size it was given.
 */
#include "base/filter/string.h"

namespace Kestrow
{
namespace Filter
{

size_t String::append(const char *data, size_t size, bool)
{
    if (size > 0) _target->append(data, size);
    return size;
}

} // namespace Filter
} // namespace Kestrow
