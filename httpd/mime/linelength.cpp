/*
 * Restarts the totals after the last line feed of a block, or adds to them when it has none, then
 * passes the bytes on.
 */
#include "httpd/mime/linelength.h"

#include <string.h>

namespace Kestrow
{
namespace Filter
{

void LineLength::count(const char *data, size_t size)
{
    const void *found = size ? memrchr(data, '\n', size) : nullptr;
    if (found != nullptr)
    {
        // For "ab", a line feed and "cde" this is 6 - 2 - 1 = 3.
        size_t after = static_cast<size_t>(data + size - static_cast<const char *>(found) - 1);
        _bytes = after;
        _characters = characters(data + size - after, after);
        return;
    }
    _bytes += size;
    _characters += characters(data, size);
}

size_t LineLength::process(const char *data, size_t size, bool last)
{
    count(data, size);
    return _next->append(data, size, last);
}

} // namespace Filter
} // namespace Kestrow
