// A filter that converts bytes from one character set to another through iconv, keeping an
// incomplete multibyte sequence for the next call. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"

#include <iconv.h>

#include <string>

namespace Kestrow
{
namespace Filter
{

class Charset : public Filter
{
public:
    // throws std::runtime_error "Conversion not possible" when iconv knows no such conversion
    Charset(Result *next, const char *from, const char *to);
    Charset(const Charset &) = delete;
    Charset &operator=(const Charset &) = delete;
    ~Charset() override;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    iconv_t _iconv;
    std::string _pending;
};

} // namespace Filter
} // namespace Kestrow
