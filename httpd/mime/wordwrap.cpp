/*
 * Writes words one at a time and tracks where the line stands. Both process and after ask folds
 * whether a word needs a new line, so the size forecast for a pending word agrees with what is
 * written later.
 */
#include "httpd/mime/wordwrap.h"

namespace Kestrow
{
namespace Filter
{

bool WordWrap::Encoder::folds(size_t characters) const
{
    // No blank precedes the first word, so none is counted: from column 70 a word of 8 ends at 78
    // and stays, while one of 9 folds.
    if (_start)
    {
        // a line that holds nothing yet (or only the blank of a fold) takes any word
        return _line.characters() > 1 && _line.characters() + characters > _limit.characters();
    }
    return _line.characters() + 1 + characters > _limit.characters();
}

BufferSize WordWrap::Encoder::after(const BufferSize &word) const
{
    if (folds(word.characters())) return BufferSize(1 + word.bytes(), 1 + word.characters());
    size_t blank = _start ? 0 : 1;
    return BufferSize(_line.bytes() + blank + word.bytes(), _line.characters() + blank + word.characters());
}

size_t WordWrap::Encoder::process(const char *data, size_t size, bool last)
{
    // Without this, an empty call would write a blank or a fold for no word.
    if (size == 0) return 0;
    BufferSize word(size, characters(data, size));
    size_t total = 0;
    if (folds(word.characters()))
        total += _next->append("\r\n ", 3, true);
    else if (!_start)
        total += _next->append(" ", 1, true);
    total += _next->append(data, size, last);
    _line = after(word);
    _start = false;
    return total;
}

BufferSize WordWrap::size() const
{
    const std::string &pending = _until.pending();
    if (pending.empty()) return _encoder.line();
    return _encoder.after(_until.pendingSize());
}

} // namespace Filter
} // namespace Kestrow
