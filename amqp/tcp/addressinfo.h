#pragma once
// The addresses a host name resolves to (getaddrinfo), in the order they are to be tried.
// Used by the resolver's worker thread; owns the resolver's result list.
#include <cstdint>
#include <vector>
#include <netdb.h>
#include "amqp/tcp/connectionorder.h"

namespace AMQP
{

class AddressInfo
{
public:
    // Resolves host and port for stream sockets of any family and puts the results in the given
    // order. Throws std::runtime_error with the resolver's error text when resolving fails.
    AddressInfo(const char *host, uint16_t port, const ConnectionOrder &order);
    virtual ~AddressInfo();

    AddressInfo(const AddressInfo &) = delete;
    AddressInfo &operator=(const AddressInfo &) = delete;

    size_t size() const { return _entries.size(); }
    const addrinfo *operator[](size_t index) const { return _entries[index]; }

    // Puts entries in the given order: random shuffles, ascending sorts IPv4 before IPv6 and by
    // address bytes, descending is the reverse of ascending. Exposed for the order's own tests.
    static void reorder(std::vector<const addrinfo *> &entries, const ConnectionOrder &order);

private:
    addrinfo *_info = nullptr;
    std::vector<const addrinfo *> _entries;
};

} // namespace AMQP
