#pragma once
// Sink of octets that fields, properties and frames write themselves into;
// every number goes out in network byte order. Used by one thread at a time.
#include <cstddef>
#include <memory>
#include <cstdint>
#include <string>

namespace AMQP
{

class OutBuffer
{
public:
    // Takes size octets.
    virtual void append(const char *data, size_t size) = 0;
    virtual ~OutBuffer() = default;

    // Takes size octets that owner keeps alive and unchanged while it is held: a buffer may pass
    // them on by reference instead of copying them. By default it copies them as append does.
    virtual void appendShared(const char *data, size_t size, const std::shared_ptr<const void> &owner)
    {
        (void)owner;
        append(data, size);
    }

    void add(const char *data, size_t size) { append(data, size); }
    // The octets of string, without a terminator.
    void add(const std::string &string) { append(string.data(), string.size()); }
    void add(uint8_t value);
    void add(int8_t value);
    void add(uint16_t value);
    void add(int16_t value);
    void add(uint32_t value);
    void add(int32_t value);
    void add(uint64_t value);
    void add(int64_t value);
    void add(float value);
    void add(double value);
};

} // namespace AMQP
