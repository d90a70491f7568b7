// A growable byte buffer into which records write their data for canonical comparison. Used by
// one thread at a time.
#pragma once

#include <cstddef>

namespace DNS
{

class Canonicalizer
{
public:
    Canonicalizer() = default;
    Canonicalizer(const Canonicalizer &) = delete;
    Canonicalizer &operator=(const Canonicalizer &) = delete;
    virtual ~Canonicalizer();

    // grows the capacity by the larger of 4096 and n bytes; false (unchanged) when that fails
    bool reserve(size_t n);

    // appends a 32-bit number in network byte order; false when no room could be made
    bool add32(unsigned int value);

    // appends n bytes; false when no room could be made
    bool add(const unsigned char *bytes, size_t n);

    const unsigned char *data() const { return _data; }
    size_t size() const { return _used; }
    size_t capacity() const { return _capacity; }

private:
    unsigned char *_data = nullptr;
    size_t _capacity = 0;
    size_t _used = 0;
};

} // namespace DNS
