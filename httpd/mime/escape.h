// A filter that writes an escape character before every byte of a set, such as a backslash before
// the double quotes and backslashes of a quoted string. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class Escape : public Filter
{
public:
    // set: a terminated text, not copied; it must outlive the filter
    Escape(Result *next, const char *set, char escape) : Filter(next), _set(set), _escape(escape) {}

    // true when the byte gets the escape character
    bool escaped(char byte) const;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    const char *_set;
    char _escape;
};

} // namespace Filter
} // namespace Kestrow
