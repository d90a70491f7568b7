// The request target of a request line, NUL-terminated in place in the head's bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace Kestrow
{
namespace Httpd
{

class Resource
{
public:
    Resource() = default;
    Resource(const char *target, size_t size, size_t length) : _target(target), _size(size), _length(length) {}
    virtual ~Resource() = default;

    // the target and its length
    const char *target() const { return _target; }
    size_t size() const { return _size; }

    // the bytes taken: the target and the white space after it
    size_t length() const { return _length; }

    // the target up to its first '?', and what follows that '?'
    std::string_view path() const
    {
        const char *mark = static_cast<const char *>(std::memchr(_target, '?', _size));
        return std::string_view(_target, mark ? static_cast<size_t>(mark - _target) : _size);
    }
    std::string_view variables() const
    {
        const char *mark = static_cast<const char *>(std::memchr(_target, '?', _size));
        if (mark == nullptr) return std::string_view();
        return std::string_view(mark + 1, _size - static_cast<size_t>(mark + 1 - _target));
    }

    // the same target in a copy of the head's bytes
    void rebase(const char *from, const char *to) { _target = to + (_target - from); }

private:
    const char *_target = "";
    size_t _size = 0;
    size_t _length = 0;
};

} // namespace Httpd
} // namespace Kestrow
