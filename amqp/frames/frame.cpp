/*
 * Makes process() throw for frame classes that do not override it.
 */
#include "amqp/frames/frame.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

bool Frame::process(FrameProcessor *)
{
    throw ProtocolException("unimplemented frame");
}

} // namespace AMQP
