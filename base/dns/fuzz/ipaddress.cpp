// Fuzz target: address texts as an option or a peer gives them. The input holds up to three lines:
// two addresses and a prefix length. Whatever parses must print and parse back to itself, every
// operation keeps the invariant that no IPv4-mapped address is held as IPv6, and ranges built from
// the prefix answer without failing.
#include "base/dns/ip.h"
#include "base/dns/ipaddress.h"
#include "base/dns/iprange.h"
#include "base/dns/printable.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

using Kestrow::Dns::IpAddress;

void check(const DNS::Ip &ip)
{
    if (ip.version() != 4 && ip.version() != 6) abort();
    if (ip.version() == 6 && DNS::isv4mapped(ip.bytes())) abort();
    DNS::Printable printable(ip);
    if (DNS::Ip(printable.data()) != ip) abort();
}

std::optional<IpAddress> parse(const std::string &text)
{
    std::optional<IpAddress> parsed;
    try
    {
        parsed.emplace(text.c_str(), false);
    }
    catch (const std::runtime_error &)
    {
        // the numeric-only reader must refuse the same texts
        try
        {
            DNS::Ip ip(text.c_str());
        }
        catch (const std::runtime_error &)
        {
            return parsed;
        }
        abort();
    }
    if (DNS::Ip(text.c_str()) != *parsed) abort();
    check(*parsed);
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream input(std::string(reinterpret_cast<const char *>(data), size));
    std::string first, second, prefix;
    std::getline(input, first);
    std::getline(input, second);
    std::getline(input, prefix);

    auto a = parse(first);
    auto b = parse(second);
    if (!a) return 0;
    std::ostringstream printed;
    printed << *a;

    check(~*a);
    IpAddress next = *a;
    ++next;
    check(next);
    check(next++);
    if (b)
    {
        IpAddress both = *a;
        both |= *b;
        check(both);
        both = *a;
        both &= *b;
        check(both);
    }

    // the prefix kept within the version's length: a longer one is no prefix
    int bits = a->version() == 4 ? 32 : 128;
    uint8_t length = static_cast<uint8_t>(std::strtoul(prefix.c_str(), nullptr, 10) % static_cast<unsigned>(bits + 1));
    Kestrow::Dns::IpMask mask(static_cast<uint8_t>(a->version()), length);
    IpAddress netmask(mask);
    check(netmask);
    Kestrow::Dns::IpRange range(*a, mask);
    if (!range.contains(*a)) abort();
    if (b) (void)range.contains(*b);
    return 0;
}
