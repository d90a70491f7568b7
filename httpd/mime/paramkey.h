// The key of a MIME parameter, with the RFC 2231 markers of its suffix (name*, name*N, name*N*).
// A view into the parsed text, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestrow
{
namespace Mime
{

// the suffix after the first '*' of a key, up to the '='; throws std::runtime_error when the text
// is no suffix
class Rfc2231
{
public:
    Rfc2231(const char *text, size_t size);
    virtual ~Rfc2231() = default;

    size_t consumed() const { return _consumed; }
    bool section() const { return _section; }
    bool encoded() const { return _encoded; }
    uint64_t number() const { return _number; }

private:
    size_t _consumed = 0;
    bool _section = false;
    bool _encoded = true;
    uint64_t _number = 0;
};

class ParamKey
{
public:
    // throws std::runtime_error "invalid parameter key" when the name is empty
    ParamKey(const char *text, size_t size);
    virtual ~ParamKey() = default;

    const char *name() const { return _name; }
    size_t length() const { return _length; }
    bool section() const { return _section; }
    bool encoded() const { return _encoded; }
    uint64_t number() const { return _number; }
    size_t consumed() const { return _consumed; }

    // the name (without suffix) equals the text, ignoring case
    bool equals(const char *name, size_t length) const;

private:
    const char *_name;
    size_t _length = 0;
    bool _section = false;
    bool _encoded = false;
    uint64_t _number = 0;
    size_t _consumed = 0;
};

} // namespace Mime
} // namespace Kestrow
