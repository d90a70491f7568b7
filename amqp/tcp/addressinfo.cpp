/*
 * Turns a host name and port into a vector of candidate addresses in the requested order. The
 * constructor lets getaddrinfo build a linked list, collects a pointer to each entry, and has
 * reorder permute only those pointers, so the list itself stays as the resolver linked it. The
 * entries point into that list and are valid only as long as the object.
 */
#include "amqp/tcp/addressinfo.h"
#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <netinet/in.h>

namespace AMQP
{

namespace
{

// Strict ordering for "ascending": IPv4 before IPv6, then by address as unsigned bytes in
// network order (for IPv4 the same as the address as an unsigned number); other families are
// equal among themselves.
bool lessThan(const addrinfo *a, const addrinfo *b)
{
    if (a->ai_family != b->ai_family) return a->ai_family < b->ai_family;
    if (a->ai_family == AF_INET)
    {
        auto x = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        auto y = reinterpret_cast<const sockaddr_in *>(b->ai_addr);
        return memcmp(&x->sin_addr, &y->sin_addr, sizeof x->sin_addr) < 0;
    }
    if (a->ai_family == AF_INET6)
    {
        auto x = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr);
        auto y = reinterpret_cast<const sockaddr_in6 *>(b->ai_addr);
        return memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) < 0;
    }
    return false;
}

} // namespace

AddressInfo::AddressInfo(const char *host, uint16_t port, const ConnectionOrder &order)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string service = std::to_string(port);
    int result = getaddrinfo(host, service.c_str(), &hints, &_info);
    // getaddrinfo reports through its own codes, so the text comes from gai_strerror rather than
    // strerror.
    if (result != 0) throw std::runtime_error(gai_strerror(result));
    for (addrinfo *entry = _info; entry != nullptr; entry = entry->ai_next) _entries.push_back(entry);
    reorder(_entries, order);
}

AddressInfo::~AddressInfo()
{
    if (_info != nullptr) freeaddrinfo(_info);
}

void AddressInfo::reorder(std::vector<const addrinfo *> &entries, const ConnectionOrder &order)
{
    switch (order.order())
    {
    case ConnectionOrder::standard: break;
    case ConnectionOrder::random:
    {
        std::random_device device;
        std::mt19937 generator(device());
        std::shuffle(entries.begin(), entries.end(), generator);
        break;
    }
    case ConnectionOrder::ascending: std::stable_sort(entries.begin(), entries.end(), lessThan); break;
    case ConnectionOrder::descending:
        std::stable_sort(entries.begin(), entries.end(), lessThan);
        std::reverse(entries.begin(), entries.end());
        break;
    }
}

} // namespace AMQP
