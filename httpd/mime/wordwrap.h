// A filter chain that writes text as words separated by single blanks and folds the line with CR
// LF and a blank before a word that would pass the character limit (78). White space in the input
// only separates words. Used by the chain's one thread.
#pragma once

#include "httpd/mime/bufferuntil.h"
#include "httpd/mime/linelength.h"
#include "httpd/mime/strip.h"

namespace Kestrow
{
namespace Filter
{

class WordWrap : public LineLength
{
public:
    // the last filter of the chain: places whole words on lines
    class Encoder : public Filter
    {
    public:
        Encoder(Result *next, const BufferSize &start, const BufferSize &limit)
            : Filter(next), _limit(limit), _line(start)
        {}

        // the line after a word of that size would be written
        BufferSize after(const BufferSize &word) const;

        const BufferSize &line() const { return _line; }

        using Filter::process;
        // writes one word, after a blank or a fold
        size_t process(const char *data, size_t size, bool last) override;

    private:
        // the word goes after a fold rather than on the current line
        bool folds(size_t characters) const;

        BufferSize _limit;
        BufferSize _line;
        bool _start = true;
    };

    // out is not owned; start is where its line already stands
    WordWrap(Result *out, const BufferSize &start, const BufferSize &limit = BufferSize(998, 78))
        : LineLength(out, start), _encoder(out, start, limit), _strip(&_encoder, " \r\n\t"), _until(&_strip, " \r\n\t")
    {}

    // where the line will stand once the pending word is written
    BufferSize size() const override;

    using LineLength::process;
    size_t process(const char *data, size_t size, bool last) override { return _until.process(data, size, last); }

    // hands the pending word on; returns the bytes written
    size_t release() { return _until.release(); }

    size_t flush() override { return _until.flush(); }

private:
    // destroyed from the front: the pending word still reaches the encoder
    Encoder _encoder;
    Strip _strip;
    BufferUntil _until;
};

} // namespace Filter
} // namespace Kestrow
