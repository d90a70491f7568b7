// Fuzz target: gzip and raw deflate data as a stored body brings it. Each input is inflated whole,
// again after a reset, and in two pieces cut where its first byte says; all three must give the
// same bytes and the same end.
#include "base/filter/gunzip.h"
#include "base/filter/result.h"

#include <cstdint>
#include <cstdlib>

namespace
{

// counts and hashes what comes out, keeping none of it
class Digest : public Kestrow::Filter::Result
{
public:
    using Kestrow::Filter::Result::append;
    size_t append(const char *data, size_t size, bool) override
    {
        for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211u;
        bytes += size;
        return size;
    }

    uint64_t hash = 14695981039346656037u;
    uint64_t bytes = 0;
};

struct Outcome
{
    uint64_t hash;
    uint64_t bytes;
    bool ended;

    bool operator!=(const Outcome &that) const
    {
        return hash != that.hash || bytes != that.bytes || ended != that.ended;
    }
};

Outcome inflate(bool raw, const char *data, size_t size, size_t cut, bool reset)
{
    Digest digest;
    Kestrow::Filter::Gunzip gunzip(raw, &digest);
    if (reset)
    {
        gunzip.process(data, size, true);
        if (!gunzip.reset(raw)) abort();
        digest = Digest();
    }
    gunzip.process(data, cut, false);
    gunzip.process(data + cut, size - cut, true);
    gunzip.flush();
    return Outcome{digest.hash, digest.bytes, gunzip.ended()};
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
