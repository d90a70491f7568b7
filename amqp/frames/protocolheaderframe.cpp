/*
 * Writes 4 characters, a zero and 3 version octets, the 8 that totalSize() reports.
 */
#include "amqp/frames/protocolheaderframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

void ProtocolHeaderFrame::fill(OutBuffer &buffer) const
{
    buffer.add(_protocol, sizeof _protocol);
    buffer.add(uint8_t(0));
    for (uint8_t octet : _version) buffer.add(octet);
}

} // namespace AMQP
