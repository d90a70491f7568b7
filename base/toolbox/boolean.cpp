#include "base/toolbox/boolean.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace Kestrow
{
namespace Toolbox
{

Boolean::Boolean(const char *text)
{
    if (text == nullptr || *text == '\0')
    {
        _value = false;
    }
    else if (std::isdigit(static_cast<unsigned char>(*text)) || *text == '-')
    {
        // only the low 32 bits count, so 4294967296 is false
        _value = static_cast<uint32_t>(std::strtol(text, nullptr, 10)) != 0;
    }
    else
    {
        _value = strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0 || strcasecmp(text, "on") == 0;
    }
}

} // namespace Toolbox
} // namespace Kestrow
