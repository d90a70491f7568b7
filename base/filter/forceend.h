#pragma once
// A filter that passes everything on and makes sure the output ends with a
// terminator: what is missing of it is written when the filter is destroyed.
// Used by the chain's one thread.

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class ForceEnd : public Filter
{
public:
    // the terminator is not copied and must outlive the filter
    ForceEnd(Result *next, const char *terminator, size_t size) : Filter(next), _terminator(terminator), _size(size) {}

    // writes the rest of the terminator, as the last piece
    ~ForceEnd() override;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

private:
    // true when the output so far followed by data ends with the first k terminator bytes
    bool endsWith(const char *data, size_t size, size_t k) const;

    const char *_terminator;
    size_t _size;

    // how many leading terminator bytes the output so far ends with
    size_t _matched = 0;
};

} // namespace Filter
} // namespace Kestrow
