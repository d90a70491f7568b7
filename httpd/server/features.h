// What a response needs to know of its request: method, version, "if-modified-since", the
// HTTP/1.1 and keep-alive flags and the entity tags of "if-none-match". A copy outlives the head.
#pragma once

#include "httpd/server/etags.h"

#include <cstdint>
#include <ctime>

namespace Kestrow
{
namespace Httpd
{

class Header;

class Features
{
public:
    enum Flags : uint64_t
    {
        Http11 = 1,   // version 1.1 or later
        KeepAlive = 2 // the connection stays open after the response
    };

    explicit Features(const Header &header);
    virtual ~Features() = default;

    int method() const { return _method; }
    uint8_t major() const { return _major; }
    uint8_t minor() const { return _minor; }
    time_t ifModifiedSince() const { return _ifModifiedSince; }
    uint64_t flags() const { return _flags; }
    bool keepalive() const { return _flags & KeepAlive; }
    const ETags &etags() const { return _etags; }

private:
    int _method;
    uint8_t _major;
    uint8_t _minor;
    time_t _ifModifiedSince;
    uint64_t _flags = 0;
    ETags _etags;
};

} // namespace Httpd
} // namespace Kestrow
