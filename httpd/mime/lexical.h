// The lexical readers of MIME header values: a quoted string, a comment and white space. Each
// records how many bytes of the text it consumed; they throw std::runtime_error on malformed text.
#pragma once

#include <cstddef>
#include <string>

namespace Kestrow
{
namespace Mime
{

// true for blank, tab, CR and LF
inline bool whitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class QuotedString
{
public:
    // the text starts with a double quote; CR and LF are dropped, other white space becomes a
    // blank, a backslash takes the next character literally
    QuotedString(const char *text, size_t size);
    virtual ~QuotedString() = default;

    const std::string &value() const { return _value; }
    size_t consumed() const { return _consumed; }
    bool nonascii() const { return _nonascii; }

private:
    std::string _value;
    size_t _consumed = 0;
    bool _nonascii = false;
};

class Comment
{
public:
    // a parenthesised comment with nested parentheses, or nothing when the text has no '('
    Comment(const char *text, size_t size);
    virtual ~Comment() = default;

    size_t consumed() const { return _consumed; }

private:
    size_t _consumed = 0;
};

class Whitespace
{
public:
    // consecutive white space and, when asked, comments
    Whitespace(const char *text, size_t size, bool comments);
    virtual ~Whitespace() = default;

    size_t consumed() const { return _consumed; }

private:
    size_t _consumed = 0;
};

} // namespace Mime
} // namespace Kestrow
