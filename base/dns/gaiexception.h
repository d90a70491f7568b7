// A getaddrinfo failure, with its code mapped onto the resolver error types.
#pragma once

#include "base/dns/exception.h"

#include <netdb.h>

namespace Kestrow
{
namespace Dns
{

class GaiException : public Exception
{
public:
    // the gai_strerror text of the code (strerror(errno) for EAI_SYSTEM); frees the result list
    // when one is given, so that a thrower hands over what it still holds
    GaiException(int code, addrinfo *list);

    int type() const override;
    bool temporary() const override { return _code == EAI_AGAIN; }
    bool nxdomain() const override { return _code == EAI_NONAME; }

    // the getaddrinfo code
    int code() const { return _code; }

private:
    int _code;
};

} // namespace Dns
} // namespace Kestrow
