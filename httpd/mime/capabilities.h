// What a MIME writer may produce: UTF-8 or not, and its line limit in bytes and characters.
#pragma once

#include <cstddef>

namespace Kestrow
{
namespace Filter
{

// a pair of sizes: bytes and characters
class BufferSize
{
public:
    BufferSize(size_t bytes, size_t characters) : _bytes(bytes), _characters(characters) {}
    virtual ~BufferSize() = default;

    size_t bytes() const { return _bytes; }
    size_t characters() const { return _characters; }

private:
    size_t _bytes;
    size_t _characters;
};

} // namespace Filter

namespace Mime
{

class ContentTransferEncoding;

class Capabilities
{
public:
    Capabilities(bool utf8, bool second, const Kestrow::Filter::BufferSize &limit)
        : _utf8(utf8), _second(second), _limit(limit)
    {}
    virtual ~Capabilities() = default;

    // the shared instances without and with UTF-8, both with lines of 998 bytes and 78 characters
    static const Capabilities &standard();
    static const Capabilities &utf8();

    bool utf8enabled() const { return _utf8; }
    bool second() const { return _second; }
    const Kestrow::Filter::BufferSize &limit() const { return _limit; }

    // with UTF-8 every transfer encoding; without, the types 0, 1 and 3
    bool compatible(const ContentTransferEncoding &encoding) const;

private:
    bool _utf8;
    bool _second;
    Kestrow::Filter::BufferSize _limit;
};

} // namespace Mime
} // namespace Kestrow
