#pragma once
// Raised for received octets that are malformed or not supported; the frame
// parser turns it into a connection error. Any thread.
#include "amqp/exception.h"

namespace AMQP
{

class ProtocolException : public Exception
{
public:
    explicit ProtocolException(const std::string &what) : Exception(what) {}
};

} // namespace AMQP
