// A filter that passes every byte on and knows where the current output line stands: its bytes and
// its characters (UTF-8 continuation bytes are no characters) since the last line feed. Used by
// the chain's one thread.
#pragma once

#include "base/filter/filter.h"
#include "httpd/mime/capabilities.h"

namespace Kestrow
{
namespace Filter
{

// the characters of UTF-8 text: every byte but a continuation byte
inline size_t characters(const char *data, size_t size)
{
    size_t count = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if ((static_cast<unsigned char>(data[i]) & 0xc0) != 0x80) ++count;
    }
    return count;
}

class LineLength : public Filter
{
public:
    // next is not owned; start is where the line already stands
    explicit LineLength(Result *next, const BufferSize &start = BufferSize(0, 0))
        : Filter(next), _bytes(start.bytes()), _characters(start.characters())
    {}

    // the current line as it stands once everything written has reached the output
    virtual BufferSize size() const { return BufferSize(_bytes, _characters); }

    using Filter::process;
    size_t process(const char *data, size_t size, bool last) override;

protected:
    // counts bytes that went out
    void count(const char *data, size_t size);

private:
    size_t _bytes;
    size_t _characters;
};

} // namespace Filter
} // namespace Kestrow
