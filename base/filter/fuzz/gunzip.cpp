// Fuzz target: gzip and raw deflate data as a stored body brings it. Each input is inflated whole,
// again after a reset, and in two pieces cut where its first byte says; all three must give the
// same bytes and the same end.
#include "base/filter/gunzip.h"
#include "base/filter/result.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace
{

// keeps the first megabyte of what comes out and counts the rest
class Kept : public Kestrow::Filter::Result
{
public:
    using Kestrow::Filter::Result::append;
    size_t append(const char *data, size_t size, bool) override
    {
        if (bytes.size() < limit) bytes.append(data, std::min(size, limit - bytes.size()));
        total += size;
        return size;
    }

    static constexpr size_t limit = 1 << 20;
    std::string bytes;
    uint64_t total = 0;
};

struct Outcome
{
    std::string bytes;
    uint64_t total;
    bool ended;

    bool operator!=(const Outcome &that) const
    {
        return bytes != that.bytes || total != that.total || ended != that.ended;
    }
};

Outcome inflate(bool raw, const char *data, size_t size, size_t cut, bool reset)
{
    Kept kept;
    Kestrow::Filter::Gunzip gunzip(raw, &kept);
    if (reset)
    {
        gunzip.process(data, size, true);
        if (!gunzip.reset(raw)) abort();
        kept.bytes.clear();
        kept.total = 0;
    }
    gunzip.process(data, cut, false);
    gunzip.process(data + cut, size - cut, true);
    gunzip.flush();
    return Outcome{std::move(kept.bytes), kept.total, gunzip.ended()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    for (bool raw : {false, true})
    {
        Outcome whole = inflate(raw, bytes, size, size, false);
        if (inflate(raw, bytes, size, size, true) != whole) abort();
        if (inflate(raw, bytes, size, cut, false) != whole) abort();
    }
    return 0;
}
