#pragma once
// A Result that transforms what it gets and hands the outcome to the next
// Result in the chain, which it does not own: the caller keeps the chain
// alive and destroys it from the front. A chain is used by one thread.

#include <cstring>
#include <istream>
#include <string>

#include "base/filter/result.h"

namespace Kestrow
{
namespace Filter
{

class Filter : public Result
{
public:
    // next is not owned and must outlive this filter
    explicit Filter(Result *next) : _next(next) {}

    using Result::append;
    size_t append(const char *data, size_t size, bool last) override { return process(data, size, last); }
    size_t flush() override { return _next->flush(); }

    // transforms bytes; the default passes them on unchanged; returns what
    // the next Result returned for everything passed on
    virtual size_t process(const char *data, size_t size, bool last) { return _next->append(data, size, last); }

    // a terminated text
    virtual size_t process(const char *text, bool last) { return process(text, std::strlen(text), last); }

    // bytes without a last flag are refused, so a size is never taken for one
    size_t process(const char *data, size_t size) = delete;

    // the string's bytes, not the last piece
    virtual size_t process(const std::string &data) { return process(data.data(), data.size(), false); }

    // the stream's bytes in blocks of up to 4096, each not the last piece
    virtual size_t process(std::istream &stream);

protected:
    // not owned
    Result *_next;
};

} // namespace Filter
} // namespace Kestrow
