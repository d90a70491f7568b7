/*
 * Scans from the start of the given text and records the offset just past what was read, so that
 * callers can advance by it. The white space reader uses the comment reader and lets its
 * exceptions through.
 */
#include "httpd/mime/lexical.h"

#include <stdexcept>

namespace Kestrow
{
namespace Mime
{

QuotedString::QuotedString(const char *text, size_t size)
{
    if (size == 0 || text[0] != '"') throw std::runtime_error("unfinished quoted string");
    for (size_t i = 1; i < size; ++i)
    {
        char c = text[i];
        if (c == '"')
        {
            _consumed = i + 1;
            return;
        }
        // Dropping the line break while the white space after it becomes a blank unfolds the
        // value: a, CR LF, tab, b gives "a b".
        if (c == '\r' || c == '\n') continue;
        if (c == '\\')
        {
            if (++i >= size)
                throw std::runtime_error("invalid quoted string (escaped character missing after backslash)");
            // This character bypasses the checks above, so an escaped quote does not end the
            // string.
            c = text[i];
        }
        else if (whitespace(c))
        {
            c = ' ';
        }
        if (static_cast<unsigned char>(c) > 127) _nonascii = true;
        _value += c;
    }
    throw std::runtime_error("unfinished quoted string");
}

Comment::Comment(const char *text, size_t size)
{
    if (size == 0 || text[0] != '(') return;
    int depth = 0;
    for (size_t i = 0; i < size; ++i)
    {
        char c = text[i];
        if (c == '\\')
        {
            if (++i >= size) throw std::runtime_error("invalid comment (escaped character missing after backslash)");
            continue;
        }
        if (c == '(') ++depth;
        // "(a(b)c)" takes the depth through 1, 2, 1, 0 and consumes 7 bytes.
        if (c == ')' && --depth == 0)
        {
            _consumed = i + 1;
            return;
        }
    }
    throw std::runtime_error("unfinished comment");
}

Whitespace::Whitespace(const char *text, size_t size, bool comments)
{
    while (_consumed < size)
    {
        if (whitespace(text[_consumed]))
        {
            ++_consumed;
            continue;
        }
        if (!comments || text[_consumed] != '(') return;
        // A comment takes at least the 2 bytes "()" or throws, so the loop moves on.
        _consumed += Comment(text + _consumed, size - _consumed).consumed();
    }
}

} // namespace Mime
} // namespace Kestrow
