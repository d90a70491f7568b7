#pragma once
// Base of the exceptions the AMQP library throws itself. Any thread.
#include <stdexcept>
#include <string>

namespace AMQP
{

class Exception : public std::runtime_error
{
public:
    explicit Exception(const std::string &what) : std::runtime_error(what) {}
};

} // namespace AMQP
