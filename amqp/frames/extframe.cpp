/*
 * Writes the envelope header and supplies the throwing process() that derived frames inherit.
 */
#include "amqp/frames/extframe.h"
#include <string>
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

ExtFrame::ExtFrame(const ReceivedFrame &frame) : _channel(frame.channel()), _payloadSize(frame.payloadSize()) {}

void ExtFrame::fill(OutBuffer &buffer) const
{
    // Type 1, channel 2 and size 4 octets make up the 7 of headerSize().
    buffer.add(type());
    buffer.add(_channel);
    buffer.add(_payloadSize);
}

bool ExtFrame::process(FrameProcessor *)
{
    throw ProtocolException("unimplemented frame type " + std::to_string(type()));
}

} // namespace AMQP
