// An IPv4 or IPv6 address in network byte order; an IPv4-mapped IPv6 address is always held as
// IPv4. A plain value, used by one thread at a time.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <ostream>

namespace DNS
{

class A;
class AAAA;
class Record;

// true when the sixteen bytes are ::ffff:a.b.c.d
bool isv4mapped(const unsigned char *bytes);

class Ip
{
public:
    // numeric text only, never a name lookup; throws std::runtime_error "invalid IP address
    // supplied" or "wrong IP protocol version supplied"
    explicit Ip(const char *text);

    Ip(const in_addr *address);
    Ip(const in_addr &address);
    Ip(const in6_addr *address);
    Ip(const in6_addr &address);

    // the address of a sockaddr_in or sockaddr_in6 (the port is ignored); throws
    // std::runtime_error "wrong type" for another family
    explicit Ip(const sockaddr *address);

    // the address a record reader took from its record
    Ip(const A &record);
    Ip(const AAAA &record);

    // the address of an A or AAAA record; throws what DNS::extract throws
    explicit Ip(const Record &record);

    Ip(const Ip &that) = default;
    Ip &operator=(const Ip &that) = default;
    virtual ~Ip() = default;

    // as the in6_addr constructor, on this value
    Ip &operator=(const in6_addr *address);

    // every address byte complemented
    Ip operator~() const;

    // bytewise or and and; a value of the other version leaves this one unchanged, and an
    // IPv6 result of the mapped form becomes IPv4
    Ip &operator|=(const Ip &that);
    Ip &operator&=(const Ip &that);

    // same version, and the same four or sixteen bytes
    bool operator==(const Ip &that) const;
    bool operator!=(const Ip &that) const { return !(*this == that); }

    // 4 or 6
    int version() const { return _version; }

    // the first address byte, for socket calls
    operator const in_addr *() const { return reinterpret_cast<const in_addr *>(_address); }
    operator const in6_addr *() const { return reinterpret_cast<const in6_addr *>(_address); }

    // the address bytes: four for IPv4, sixteen for IPv6
    const unsigned char *bytes() const { return _address; }

protected:
    // an IPv4 value of sixteen zero bytes, for the derived constructors
    Ip() = default;

    // the bytes of an IPv6 address, folded to IPv4 when mapped
    void assign6(const unsigned char *bytes);

    // the four bytes of an IPv4 address
    void assign4(const unsigned char *bytes);

    uint8_t _version = 4;
    unsigned char _address[16] = {};
};

// the text form, as Printable gives it
std::ostream &operator<<(std::ostream &stream, const Ip &ip);

} // namespace DNS
