#pragma once
// Read-only source of octets that decoders read through an InBuffer.
// Used by the thread that owns the octets.
#include <cstddef>

namespace AMQP
{

class Buffer
{
public:
    virtual ~Buffer() = default;

    // Number of octets available.
    virtual size_t size() const = 0;

    // The octet at pos; the caller keeps pos below size().
    virtual char byte(size_t pos) const = 0;

    // Pointer to size contiguous octets from pos, valid as long as the buffer;
    // the caller keeps pos + size within size().
    virtual const char *data(size_t pos, size_t size) const = 0;

    // Copies size octets from pos to output and returns output.
    virtual void *copy(size_t pos, size_t size, void *output) const = 0;
};

} // namespace AMQP
