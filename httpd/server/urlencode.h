// A filter that url-encodes: letters, digits and '-', '.', '_', '~' pass, a blank becomes '+',
// every other byte '%' and two lower-case hexadecimal digits. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class UrlEncode : public Filter
{
public:
    using Filter::Filter;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;
};

} // namespace Filter
} // namespace Kestrow
