/*
 * Joins bytes into words across calls: a word that lies within one call goes on straight from the
 * caller's data, one begun earlier is completed in _pending. With a space as delimiter, "ab c" and
 * then "d e" hand on "ab" and "cd", and "e" waits for release(). The destructor releases too, so
 * the next Result must outlive the filter.
 */
#include "httpd/mime/bufferuntil.h"

#include "httpd/mime/linelength.h"

#include <cstring>

namespace Kestrow
{
namespace Filter
{

BufferUntil::~BufferUntil()
{
    // a destructor must not throw; a failing sink just misses the last word
    try
    {
        release();
    }
    catch (...)
    {}
}

bool BufferUntil::delimiter(char byte) const
{
    // strchr also matches the set's terminator, so without the first test a zero byte would count
    // as a delimiter.
    return byte != 0 && std::strchr(_set, byte) != nullptr;
}

size_t BufferUntil::process(const char *data, size_t size, bool last)
{
    size_t total = 0;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (!delimiter(data[i])) continue;
        if (!_pending.empty())
        {
            _pending.append(data + start, i - start);
            std::string word;
            // Emptied before the word is handed on, so a sink that throws does not get it twice.
            word.swap(_pending);
            _characters = 0;
            total += _next->append(word.data(), word.size(), last);
        }
        else if (i > start)
            total += _next->append(data + start, i - start, last);
        start = i + 1;
    }
    _pending.append(data + start, size - start);
    _characters += characters(data + start, size - start);
    return total;
}

size_t BufferUntil::release()
{
    if (_pending.empty()) return 0;
    std::string word;
    word.swap(_pending);
    _characters = 0;
    return _next->append(word.data(), word.size(), false);
}

size_t BufferUntil::flush()
{
    size_t total = release();
    return total + _next->flush();
}

} // namespace Filter
} // namespace Kestrow
