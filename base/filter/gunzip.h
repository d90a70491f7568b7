#pragma once
// A filter that inflates gzip or raw deflate data through the run-time zlib
// binding. Input it has not used stays inside the stream between calls.
// Bad or cut-off input never throws once the filter stands: the next Result
// keeps what could be inflated, and error() tells what went wrong.
// Used by the chain's one thread.

#include <string>

#include <zlib.h>

#include "base/filter/filter.h"

namespace Kestrow
{
namespace Filter
{

class Gunzip : public Filter
{
public:
    // raw: raw deflate data, else the gzip format (no zlib header detection);
    // throws std::runtime_error when libz is missing or the stream cannot start
    Gunzip(bool raw, Result *next);

    // flushes, then ends the stream
    ~Gunzip() override;

    Gunzip(const Gunzip &) = delete;
    Gunzip &operator=(const Gunzip &) = delete;

    // ends the stream and starts a new one; true on success
    bool reset(bool raw);

    // inflates the bytes and passes everything they give on at once; last
    // marks the end of the input, where the compressed stream must have ended
    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

    // passes on what the stream still holds; does not flush the next Result
    size_t flush() override;

    // true once the compressed stream has ended
    bool ended() const { return _ended; }

    // why inflating stopped early: zlib's text for damaged input,
    // "unexpected end of compressed data" when the input ended too soon;
    // empty while all is well
    const std::string &error() const { return _error; }

private:
    // one inflate into a block that is passed on; false when inflating must stop
    bool step(int flush, size_t &total);

    // records the first failure only
    void fail(const char *reason);

    z_stream _stream;

    // the stream was started and not yet ended
    bool _ready = false;
    bool _ended = false;
    std::string _error;
};

} // namespace Filter
} // namespace Kestrow
