// A filter that drops every byte of a set and passes the runs between them on. Used by the chain's
// one thread.
#pragma once

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class Strip : public Filter
{
public:
    // set: a terminated text, not copied; it must outlive the filter
    Strip(Result *next, const char *set) : Filter(next), _set(set) {}

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    const char *_set;
};

} // namespace Filter
} // namespace Kestrow
