/*
 * Collects the items of repeated header lines: the constructor walks the lines of one name, and
 * parse splits each value at its commas, adding to what earlier calls found.
 */
#include "httpd/server/etags.h"

#include "httpd/server/header.h"

#include <cstring>

namespace Kestrow
{
namespace Httpd
{

ETags::ETags(const Header &header, const char *name)
{
    for (const char *value = header.get(name); value != nullptr; value = header.next(value)) parse(value);
}

void ETags::parse(const char *text)
{
    while (*text != '\0')
    {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
        const char *comma = std::strchr(text, ',');
        size_t size = comma ? static_cast<size_t>(comma - text) : std::strlen(text);
        // An empty item, as between the commas of ",,", is dropped.
        if (size == 1 && *text == '*')
            _any = true;
        else if (size > 0)
            _tags.emplace(text, size);
        if (comma == nullptr) return;
        text = comma + 1;
    }
}

} // namespace Httpd
} // namespace Kestrow
