/*
 * Gives access to a message body in readable form. The constructor feeds a gzip body slice by
 * slice through the inflater into a sink that fills one string up to the limit and raises a flag
 * on overflow; that flag also ends the feeding. Other bodies are not copied: the accessors read
 * them from the envelope.
 */
#include "service/record/original.h"
#include "amqp/envelope.h"
#include "base/filter/gunzip.h"
#include "base/filter/result.h"
#include <algorithm>

namespace Kestrow
{
namespace Rabbit
{
namespace Compressed
{

namespace
{

// keeps the first limit bytes and notes that more came
class Capped : public Kestrow::Filter::Result
{
public:
    Capped(std::string &output, bool &truncated) : _output(output), _truncated(truncated) {}

    size_t append(const char *data, size_t size, bool) override
    {
        // Cannot wrap below zero, since no call appends more than the room left. With 100 bytes of
        // room, a chunk of 150 sets the flag and adds 100; a chunk of exactly 100 fills the string
        // without setting it.
        size_t room = Original::limit - _output.size();
        if (size > room) _truncated = true;
        size_t taken = std::min(size, room);
        _output.append(data, taken);
        return taken;
    }
    using Kestrow::Filter::Result::append;

private:
    std::string &_output;
    bool &_truncated;
};

// input slices small enough that one cannot inflate far past the limit
constexpr size_t slice = 4096;

} // namespace

Original::Original(const AMQP::Envelope &envelope) : _envelope(&envelope)
{
    if (!envelope.hasContentEncoding() || envelope.contentEncoding() != "gzip") return;
    _compressed = true;

    Capped sink(_inflated, _truncated);
    {
        Kestrow::Filter::Gunzip gunzip(false, &sink);
        const char *body = envelope.body();
        uint64_t size = envelope.bodySize();
        for (uint64_t offset = 0; offset < size && !_truncated; offset += slice)
        {
            size_t length = static_cast<size_t>(std::min<uint64_t>(slice, size - offset));
            // The last argument is true only for the slice that reaches the end: 10000 bytes go in
            // as 4096, 4096 and 1808, the third marked last.
            gunzip.process(body + offset, length, offset + length == size);
        }
    }
}

Original::~Original() = default;

const char *Original::data() const
{
    return _compressed ? _inflated.data() : _envelope->body();
}

size_t Original::size() const
{
    return _compressed ? _inflated.size() : static_cast<size_t>(_envelope->bodySize());
}

} // namespace Compressed
} // namespace Rabbit
} // namespace Kestrow
