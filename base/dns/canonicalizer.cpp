/*
 * Appends bytes to a heap buffer that grows on demand; when growth fails, the earlier content
 * stays intact.
 */
#include "base/dns/canonicalizer.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace DNS
{

Canonicalizer::~Canonicalizer()
{
    std::free(_data);
}

bool Canonicalizer::reserve(size_t n)
{
    size_t grow = n > 4096 ? n : 4096;
    // Unsigned addition wraps on overflow, so a sum below the old capacity means the size cannot
    // be represented.
    if (_capacity + grow < _capacity) return false;
    void *data = std::realloc(_data, _capacity + grow);
    // On failure realloc keeps the old block, so _data is replaced only after this check.
    if (data == nullptr) return false;
    _data = static_cast<unsigned char *>(data);
    _capacity += grow;
    return true;
}

bool Canonicalizer::add32(unsigned int value)
{
    uint32_t network = htonl(value);
    return add(reinterpret_cast<const unsigned char *>(&network), sizeof network);
}

bool Canonicalizer::add(const unsigned char *bytes, size_t n)
{
    if (_capacity - _used < n && !reserve(n)) return false;
    if (n > 0) std::memcpy(_data + _used, bytes, n);
    _used += n;
    return true;
}

} // namespace DNS
