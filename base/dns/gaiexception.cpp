#include "base/dns/gaiexception.h"

#include <cerrno>
#include <cstring>

namespace Kestrow
{
namespace Dns
{

namespace
{
std::string message(int code)
{
    return code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code);
}

// the list is freed only after the message was taken, which may read errno
addrinfo *release(addrinfo *list)
{
    if (list != nullptr) freeaddrinfo(list);
    return nullptr;
}
} // namespace

GaiException::GaiException(int code, addrinfo *list) : Exception(message(code), OtherFailure), _code(code)
{
    release(list);
}

int GaiException::type() const
{
    switch (_code)
    {
    case EAI_SYSTEM: return SystemError;
    case EAI_NODATA: return NoAddress;
    case EAI_AGAIN: return Temporary;
    case EAI_NONAME: return NoSuchName;
    default: return OtherFailure;
    }
}

} // namespace Dns
} // namespace Kestrow
