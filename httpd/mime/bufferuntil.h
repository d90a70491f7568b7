// A filter that cuts its input into words at a set of delimiters: each word is handed on whole,
// however it was split across calls; the delimiters are dropped and the bytes after the last one
// wait for more. Used by the chain's one thread.
#pragma once

#include "base/filter/filter.h"
#include "httpd/mime/capabilities.h"

#include <string>

namespace Kestrow
{
namespace Filter
{

class BufferUntil : public Filter
{
public:
    // set: a terminated text, not copied; it must outlive the filter
    BufferUntil(Result *next, const char *set) : Filter(next), _set(set) {}

    // hands the pending word on
    ~BufferUntil() override;

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

    // hands the pending word on (not as the last piece), then flushes the next Result
    size_t flush() override;

    // hands the pending word on without flushing further
    size_t release();

    // the word that waits for its end, and its bytes and characters
    const std::string &pending() const { return _pending; }
    BufferSize pendingSize() const { return BufferSize(_pending.size(), _characters); }

private:
    bool delimiter(char byte) const;

    const char *_set;
    std::string _pending;
    size_t _characters = 0;
};

} // namespace Filter
} // namespace Kestrow
