/*
 * Turns numbers into octets in network byte order and hands them to append. Signed and floating
 * values are passed on to the unsigned overload of the same width, so the byte swapping is done
 * only there.
 */
#include "amqp/outbuffer.h"
#include <cstring>
#include <endian.h>

namespace AMQP
{

void OutBuffer::add(uint8_t value)
{
    append(reinterpret_cast<const char *>(&value), 1);
}

void OutBuffer::add(int8_t value)
{
    add(static_cast<uint8_t>(value));
}

void OutBuffer::add(uint16_t value)
{
    uint16_t word = htobe16(value);
    append(reinterpret_cast<const char *>(&word), sizeof word);
}

void OutBuffer::add(int16_t value)
{
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is written as FF FE.
    add(static_cast<uint16_t>(value));
}

void OutBuffer::add(uint32_t value)
{
    uint32_t word = htobe32(value);
    append(reinterpret_cast<const char *>(&word), sizeof word);
}

void OutBuffer::add(int32_t value)
{
    add(static_cast<uint32_t>(value));
}

void OutBuffer::add(uint64_t value)
{
    uint64_t word = htobe64(value);
    append(reinterpret_cast<const char *>(&word), sizeof word);
}

void OutBuffer::add(int64_t value)
{
    add(static_cast<uint64_t>(value));
}

void OutBuffer::add(float value)
{
    uint32_t bits;
    // Copies the bit pattern, where a cast would convert the number: 1.0f gives 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    add(bits);
}

void OutBuffer::add(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    add(bits);
}

} // namespace AMQP
