/*
 * Keeps a per-thread count of live guards, raised on construction and lowered on destruction.
 */
#include "amqp/nestingguard.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

namespace
{
thread_local size_t depth = 0;
}

NestingGuard::NestingGuard()
{
    // Throws before counting, since a constructor that throws gets no destructor call; the 129th
    // nested guard fails.
    if (depth >= Limit) throw ProtocolException("field nesting too deep");
    ++depth;
}

NestingGuard::~NestingGuard()
{
    --depth;
}

} // namespace AMQP
