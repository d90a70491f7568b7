// The HTTP version of a request line (1.0 unless the line says otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kestrow
{
namespace Httpd
{

class Version
{
public:
    Version() = default;
    Version(uint8_t major, uint8_t minor, size_t length) : _major(major), _minor(minor), _length(length) {}
    virtual ~Version() = default;

    uint8_t major() const { return _major; }
    uint8_t minor() const { return _minor; }

    // the bytes taken, up to and including the LF of the request line and the white space after it
    size_t length() const { return _length; }

private:
    uint8_t _major = 1;
    uint8_t _minor = 0;
    size_t _length = 0;
};

} // namespace Httpd
} // namespace Kestrow
