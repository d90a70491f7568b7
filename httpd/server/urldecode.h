// A filter that decodes url-encoded text: '+' becomes a blank and '%' with two hexadecimal digits
// the byte they spell; an escape may span calls. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"

#include <cstdint>

namespace Kestrow
{
namespace Filter
{

class UrlDecode : public Filter
{
public:
    explicit UrlDecode(Result *next) : Filter(next) {}

    using Filter::process;

    // an escape that is not completed at the end of the input is dropped; a '%' that is not
    // followed by two hexadecimal digits passes unchanged
    size_t process(const char *data, size_t size, bool last) override;

private:
    uint32_t _state = 0; // 0 plain, 1 after '%', 2 after '%' and one digit
    char _saved = 0;
};

} // namespace Filter
} // namespace Kestrow
