/*
 * Exercises address parsing, netmask building, stepping, range membership and the sorting of
 * resolver error codes into types. Expected values are mostly kept in tables, and each row runs
 * under a trace that names it when a check fails. Addresses are largely compared as printed text,
 * so those checks depend on the stream operator as well as on the code that made the address. IPv4
 * addresses and their IPv6-mapped form are expected to behave as one and the same.
 */
#include "base/dns/gaiexception.h"
#include "base/dns/ipaddress.h"
#include "base/dns/iprange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

using Kestrow::Dns::GaiException;
using Kestrow::Dns::IpAddress;
using Kestrow::Dns::IpMask;
using Kestrow::Dns::IpRange;

namespace
{

std::string text(const DNS::Ip &ip)
{
    std::ostringstream out;
    out << ip;
    return out.str();
}

TEST(IpAddress, NumericTextWithoutLookup)
{
    IpAddress any("0.0.0.0");
    EXPECT_EQ(any.version(), 4);
    // The explicit length of 4 matters: the expected bytes are all zero, so a string comparison
    // would stop at once and prove nothing.
    EXPECT_EQ(std::memcmp(any.bytes(), "\0\0\0\0", 4), 0);
    EXPECT_EQ(text(IpAddress("::ffff:192.0.2.7")), "192.0.2.7");
    EXPECT_EQ(IpAddress("::1").version(), 6);

    try
    {
        // Lookup is off unless the second argument asks for it, so a host name fails as unparsable
        // text instead of reaching the resolver.
        IpAddress name("localhost");
        ADD_FAILURE();
    }
    catch (const GaiException &error)
    {
        EXPECT_EQ(error.type(), 4);
        EXPECT_TRUE(error.nxdomain());
        EXPECT_FALSE(error.temporary());
        EXPECT_STREQ(error.what(), gai_strerror(EAI_NONAME));
    }
    // the resolver knows localhost from the hosts file
    EXPECT_NO_THROW(IpAddress("localhost", true));
}

TEST(IpAddress, Netmasks)
{
    struct Case
    {
        int version, bits;
        const char *mask;
    };
    const Case cases[] = {
        {4, 0, "0.0.0.0"},
        {4, 1, "128.0.0.0"},
        {4, 24, "255.255.255.0"},
        {4, 31, "255.255.255.254"},
        {4, 32, "255.255.255.255"},
        {6, 0, "::"},
        {6, 7, "fe00::"},
        {6, 64, "ffff:ffff:ffff:ffff::"},
        {6, 65, "ffff:ffff:ffff:ffff:8000::"},
        {6, 127, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"},
        {6, 128, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.mask);
        // With 65 bits, eight bytes are full and the ninth holds only its top bit, 0x80, which
        // prints as the group 8000.
        EXPECT_EQ(text(IpAddress(IpMask(c.version, c.bits))), c.mask);
    }
    try
    {
        IpAddress mask(IpMask(5, 8));
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "invalid ip version");
    }
}

TEST(IpAddress, Steps)
{
    struct Case
    {
        const char *from, *to;
    };
    const Case cases[] = {
        {"10.0.0.255", "10.0.1.0"},
        {"0.0.0.0", "0.0.0.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"::ff", "::100"},
        {"::ffff", "::1:0"},
        {"::fffe:ffff:ffff", "0.0.0.0"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.from);
        IpAddress ip(c.from);
        EXPECT_EQ(++ip, DNS::Ip(c.to));
    }
    IpAddress ip("10.0.0.1");
    IpAddress before = ip++;
    EXPECT_EQ(text(before), "10.0.0.1");
    EXPECT_EQ(text(ip), "10.0.0.2");
}

TEST(IpRange, Membership)
{
    struct Case
    {
        const char *base;
        int version, bits;
        const char *address;
        bool inside;
    };
    // A mapped address counts as IPv4 inside an IPv4 range, while a true IPv6 address is outside
    // it, and the reverse holds for an IPv4 address and an IPv6 range.
    const Case cases[] = {
        {"192.0.2.0", 4, 24, "192.0.2.200", true},      {"192.0.2.0", 4, 24, "192.0.3.1", false},
        {"192.0.2.0", 4, 24, "::ffff:192.0.2.1", true}, {"192.0.2.0", 4, 24, "2001:db8::1", false},
        {"192.0.2.9", 4, 32, "192.0.2.9", true},        {"192.0.2.9", 4, 32, "192.0.2.8", false},
        {"0.0.0.0", 4, 0, "203.0.113.4", true},         {"2001:db8::", 6, 32, "2001:db8:ffff::1", true},
        {"2001:db8::", 6, 32, "2001:db9::1", false},    {"2001:db8::", 6, 32, "192.0.2.1", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.base) + " " + c.address);
        EXPECT_EQ(IpRange(IpAddress(c.base), IpMask(c.version, c.bits)).contains(IpAddress(c.address)), c.inside);
    }
}

TEST(GaiException, MapsCodesOntoTypes)
{
    struct Case
    {
        int code, type;
        bool temporary, nxdomain;
    };
    const Case cases[] = {
        {EAI_SYSTEM, 6, false, false},  {EAI_MEMORY, 7, false, false}, {EAI_ADDRFAMILY, 7, false, false},
        {EAI_SERVICE, 7, false, false}, {EAI_FAMILY, 7, false, false}, {EAI_NODATA, 5, false, false},
        {EAI_FAIL, 7, false, false},    {EAI_AGAIN, 1, true, false},   {EAI_NONAME, 4, false, true},
        {12345, 7, false, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.code);
        // Set right before the constructor, because the text for EAI_SYSTEM is expected to come
        // from errno, which earlier calls in the loop may have changed.
        errno = ENOENT;
        GaiException error(c.code, nullptr);
        EXPECT_EQ(error.type(), c.type);
        EXPECT_EQ(error.temporary(), c.temporary);
        EXPECT_EQ(error.nxdomain(), c.nxdomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_STREQ(error.what(), c.code == EAI_SYSTEM ? std::strerror(ENOENT) : gai_strerror(c.code));
    }

    // a thrower hands over the list it holds; a leak would show under AddressSanitizer
    addrinfo hints{};
    // Keeps getaddrinfo to parsing the numeric text, so obtaining a real list needs no name
    // lookup.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *list = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, &list), 0);
    GaiException owner(EAI_FAMILY, list);
    EXPECT_EQ(owner.type(), 7);
}

} // namespace
