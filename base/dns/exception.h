// A resolver failure: its text and one of the resolver error types below.
#pragma once

#include <stdexcept>
#include <string>

namespace Kestrow
{
namespace Dns
{

class Exception : public std::runtime_error
{
public:
    // resolver error types that type() returns
    enum
    {
        Temporary = 1,   // try again
        NoSuchName = 4,  // the name does not exist
        NoAddress = 5,   // the name exists but has no address
        SystemError = 6, // a system call failed
        OtherFailure = 7 // anything else
    };

    Exception(const std::string &message, int type) : std::runtime_error(message), _type(type) {}

    virtual int type() const { return _type; }
    virtual bool temporary() const { return false; }
    virtual bool nxdomain() const { return false; }

private:
    int _type;
};

} // namespace Dns
} // namespace Kestrow
