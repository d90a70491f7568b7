/*
 * Puts both ids ahead of the arguments, and rejects methods whose class has no process() of its
 * own.
 */
#include "amqp/frames/methodframe.h"
#include <string>
#include "amqp/outbuffer.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

void MethodFrame::fill(OutBuffer &buffer) const
{
    ExtFrame::fill(buffer);
    // The two ids are the 4 octets the constructor adds to size.
    buffer.add(classID());
    buffer.add(methodID());
}

bool MethodFrame::process(FrameProcessor *)
{
    throw ProtocolException("unimplemented frame type " + std::to_string(type()) + " class " +
                            std::to_string(classID()) + " method " + std::to_string(methodID()));
}

} // namespace AMQP
