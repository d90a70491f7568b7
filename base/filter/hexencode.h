#pragma once
// A filter that writes every byte that is not printable ASCII, or that is one
// of some extra characters, as '%' and two lower-case hexadecimal digits.
// Used by the chain's one thread.

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class HexEncode : public Filter
{
public:
    // extra: a terminated text of further characters to encode, or null;
    // not copied, it must outlive the filter
    explicit HexEncode(Result *next, const char *extra = nullptr) : Filter(next), _extra(extra) {}

    // true when the byte passes unchanged
    bool allowed(unsigned char byte) const;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    const char *_extra;
};

} // namespace Filter
} // namespace Kestrow
