// Which MIME classes a text belongs to (printable ASCII, atom, phrase, unquoted parameter value,
// dotted atom), for the writers that choose how to write it.
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Mime
{

class Formatting
{
public:
    Formatting() = default;
    Formatting(const char *text, size_t size);
    virtual ~Formatting() = default;

    // takes one more character into account
    void process(char c);

    bool ascii() const { return _mask & 1; }
    bool atom() const { return _mask & 2; }
    bool phrase() const { return _mask & 4; }
    bool param() const { return _mask & 8; }
    bool dottedatom() const { return (_mask & 16) && !_lastdot; }

private:
    unsigned _mask = 31;
    bool _first = true;
    bool _lastdot = false;
};

} // namespace Mime
} // namespace Kestrow
