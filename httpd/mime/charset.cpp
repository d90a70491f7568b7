/*
 * Converts the bytes kept from the last call together with the new ones, handing the output on in
 * blocks of at most 1024 bytes. Invalid bytes are skipped one at a time.
 */
#include "httpd/mime/charset.h"

#include <cerrno>
#include <stdexcept>

namespace Kestrow
{
namespace Filter
{

Charset::Charset(Result *next, const char *from, const char *to) : Filter(next)
{
    _iconv = iconv_open(to, from);
    if (_iconv == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("Conversion not possible");
}

Charset::~Charset()
{
    iconv_close(_iconv);
}

size_t Charset::process(const char *data, size_t size, bool last)
{
    std::string input = _pending;
    input.append(data, size);
    _pending.clear();

    size_t result = 0;
    char *in = &input[0];
    size_t inleft = input.size();
    while (inleft > 0)
    {
        char block[1024];
        char *out = block;
        size_t outleft = sizeof block;
        size_t converted = iconv(_iconv, &in, &inleft, &out, &outleft);
        // Saved at once, because the append below may change errno.
        int error = errno;
        if (out > block) result += _next->append(block, static_cast<size_t>(out - block), false);
        if (converted != static_cast<size_t>(-1)) continue;
        if (error == E2BIG) continue;
        if (error == EILSEQ)
        {
            // an invalid sequence: skip one byte and go on
            ++in;
            --inleft;
            continue;
        }
        // An incomplete sequence waits: a UTF-8 0xC3 at the end is joined by 0xA9 in the next
        // call. In the last call it is dropped.
        if (error == EINVAL && !last) _pending.assign(in, inleft);
        break;
    }
    // The blocks above never carry the end mark, so an empty piece does.
    if (last) result += _next->append("", 0, true);
    return result;
}

} // namespace Filter
} // namespace Kestrow
