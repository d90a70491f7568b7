// A prefix of an address version: the version (4 or 6) and the prefix length in bits.
#pragma once

#include <cstdint>

namespace Kestrow
{
namespace Dns
{

class IpMask
{
public:
    IpMask(uint8_t version, uint8_t bits) : _version(version), _bits(bits) {}
    virtual ~IpMask() = default;

    int version() const { return _version; }
    int bits() const { return _bits; }

private:
    uint8_t _version;
    uint8_t _bits;
};

} // namespace Dns
} // namespace Kestrow
