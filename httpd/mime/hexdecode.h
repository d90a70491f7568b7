// A filter that turns '%' and two hexadecimal digits into the byte they spell; escapes may span
// calls. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"

#include <cstdint>

namespace Kestrow
{
namespace Filter
{

class HexDecode : public Filter
{
public:
    explicit HexDecode(Result *next) : Filter(next) {}

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    char _first = 0;
    uint32_t _state = 0; // 0 plain, 1 after '%', 2 after '%' and one digit
};

} // namespace Filter
} // namespace Kestrow
