#pragma once
// Short and long strings as method arguments carry them. A short string holds
// at most 255 octets: a longer text is cut, so that its length octet always
// agrees with the octets written. Reads check the length against the octets
// present before anything is allocated. Any thread.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/inbuffer.h"
#include "amqp/outbuffer.h"

namespace AMQP
{
namespace Wire
{

inline uint32_t shortStringLength(std::string_view text)
{
    return uint32_t(std::min<size_t>(text.size(), 255));
}

// Octets that a short or long string takes on the wire, length included.
inline uint32_t shortStringSize(std::string_view text)
{
    return 1 + shortStringLength(text);
}
inline uint32_t longStringSize(std::string_view text)
{
    return 4 + uint32_t(text.size());
}

inline void addShortString(OutBuffer &buffer, std::string_view text)
{
    uint8_t length = uint8_t(shortStringLength(text));
    buffer.add(length);
    buffer.add(text.data(), length);
}

inline void addLongString(OutBuffer &buffer, std::string_view text)
{
    buffer.add(uint32_t(text.size()));
    buffer.add(text.data(), text.size());
}

// Each read throws ProtocolException "frame out of range" when the string
// passes the end of the buffer.
inline std::string nextShortString(InBuffer &buffer)
{
    uint8_t length = buffer.nextUint8();
    return std::string(buffer.nextData(length), length);
}

inline std::string nextLongString(InBuffer &buffer)
{
    uint32_t length = buffer.nextUint32();
    return std::string(buffer.nextData(length), length);
}

inline void skipShortString(InBuffer &buffer)
{
    buffer.nextData(buffer.nextUint8());
}
inline void skipLongString(InBuffer &buffer)
{
    buffer.nextData(buffer.nextUint32());
}

} // namespace Wire
} // namespace AMQP
