#pragma once
// Frames written out by hand, octet by octet, for tests that must not trust
// the frame classes to check themselves: a fault that an encoder and its
// decoder share cannot hide behind these.
#include <string>
#include "amqp/tests/support/scriptedbroker.h"

namespace AMQP
{
namespace Test
{
namespace Golden
{

// What a client writes first.
inline std::string protocolHeader()
{
    return std::string("AMQP\0\0\x09\x01", 8);
}

// connection.start, version 0-9, no server properties, mechanisms "PLAIN", locales "en_US".
inline std::string start()
{
    return hex("01 0000 0000001c 000a 000a 00 09 00000000 00000005 504c41494e 00000005 656e5f5553 ce");
}

// connection.tune: channel maximum 2047, frame maximum 131072, heartbeat 60.
inline std::string tune()
{
    return hex("01 0000 0000000c 000a 001e 07ff 00020000 003c ce");
}

// connection.open-ok.
inline std::string openOk()
{
    return hex("01 0000 00000005 000a 0029 00 ce");
}

// A heartbeat.
inline std::string heartbeat()
{
    return hex("08 0000 00000000 ce");
}

// channel.open-ok on channel 1.
inline std::string channelOpenOk()
{
    return hex("01 0001 00000008 0014 000b 00000000 ce");
}

} // namespace Golden
} // namespace Test
} // namespace AMQP
