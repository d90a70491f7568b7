#pragma once
// A Buffer over a string of octets, for decoding tests.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include "amqp/buffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{
namespace Test
{

class StringBuffer : public Buffer
{
public:
    // The octets are kept in an allocation of exactly their size, so that
    // AddressSanitizer also sees a read one past the end.
    explicit StringBuffer(const std::string &octets) : _size(octets.size()), _octets(new char[octets.size()])
    {
        if (_size > 0) std::memcpy(_octets.get(), octets.data(), _size);
    }
    size_t size() const override { return _size; }
    char byte(size_t pos) const override { return *data(pos, 1); }
    const char *data(size_t pos, size_t size) const override
    {
        if (pos > _size || size > _size - pos) throw std::logic_error("read past the buffer");
        return _octets.get() + pos;
    }
    void *copy(size_t pos, size_t size, void *output) const override
    {
        std::memcpy(output, data(pos, size), size);
        return output;
    }

private:
    size_t _size;
    std::unique_ptr<char[]> _octets;
};

// An OutBuffer that collects what is written.
class StringOutBuffer : public OutBuffer
{
public:
    void append(const char *data, size_t size) override { octets.append(data, size); }
    std::string octets;
};

} // namespace Test
} // namespace AMQP
