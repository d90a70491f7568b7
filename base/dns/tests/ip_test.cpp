/*
 * Tests the address type on parsing, printing, folding of mapped addresses and bitwise operators.
 * Expected texts stand in tables, and for accepted input inet_pton and inet_ntop give a second
 * opinion through reference(), which compares raw bytes as well as text. Both table loops use
 * SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "base/dns/ip.h"
#include "base/dns/printable.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

// Goes through operator<<, so comparing this text checks the stream output as well.
std::string text(const DNS::Ip &ip)
{
    std::ostringstream out;
    out << ip;
    return out.str();
}

// what the C library makes of the same text, as version and bytes
bool reference(const char *text, int &version, unsigned char *bytes)
{
    if (inet_pton(AF_INET, text, bytes) == 1) return version = 4, true;
    if (inet_pton(AF_INET6, text, bytes) != 1) return false;
    version = DNS::isv4mapped(bytes) ? 4 : 6;
    if (version == 4) std::memmove(bytes, bytes + 12, 4);
    return true;
}

TEST(Ip, ParsesAndPrintsAsTheCLibraryDoes)
{
    struct Case
    {
        const char *text;
        const char *printed; // null: refused
    };
    const Case cases[] = {
        {"0.0.0.0", "0.0.0.0"},
        {"192.0.2.7", "192.0.2.7"},
        {"255.255.255.255", "255.255.255.255"},
        {"::1", "::1"},
        {"::", "::"},
        {"2001:db8::8:800:200c:417a", "2001:db8::8:800:200c:417a"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::ffff:c000:0207", "192.0.2.7"},
        {"::fffe:192.0.2.7", "::fffe:c000:207"},
        {"fe80::1", "fe80::1"},
        {"example.org", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
        {"1.2.3.4.5", nullptr},
        {"::g", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        if (c.printed == nullptr)
        {
            try
            {
                DNS::Ip ip(c.text);
                // Reached only when the constructor accepts a text that it should refuse.
                ADD_FAILURE() << "parsed as " << ip;
            }
            catch (const std::runtime_error &error)
            {
                EXPECT_STREQ(error.what(), "invalid IP address supplied");
            }
            continue;
        }
        DNS::Ip ip(c.text);
        EXPECT_EQ(text(ip), c.printed);
        // The size leaves out the terminating zero, as strlen does.
        EXPECT_EQ(DNS::Printable(ip).size(), std::strlen(c.printed));

        int version = 0;
        // All sixteen bytes are needed even when the result is IPv4, since a mapped text is first
        // parsed as IPv6.
        unsigned char bytes[16] = {};
        ASSERT_TRUE(reference(c.text, version, bytes));
        EXPECT_EQ(ip.version(), version);
        EXPECT_EQ(std::memcmp(ip.bytes(), bytes, version == 4 ? 4 : 16), 0);

        char printed[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(version == 4 ? AF_INET : AF_INET6, bytes, printed, sizeof printed), nullptr);
        EXPECT_STREQ(DNS::Printable(ip).data(), printed);
    }
}

TEST(Ip, FoldsMappedAddressesFromEverySource)
{
    in6_addr mapped;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:10.0.0.1", &mapped), 1);
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = mapped;
    sockaddr_in four{};
    four.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "10.0.0.1", &four.sin_addr), 1);

    EXPECT_EQ(text(DNS::Ip(mapped)), "10.0.0.1");
    EXPECT_EQ(DNS::Ip(&mapped).version(), 4);
    EXPECT_EQ(DNS::Ip(reinterpret_cast<sockaddr *>(&six)).version(), 4);
    EXPECT_EQ(DNS::Ip(reinterpret_cast<sockaddr *>(&four)), DNS::Ip("10.0.0.1"));

    DNS::Ip ip("::1");
    // Uses the assignment from an in6_addr pointer, which must replace the version along with the
    // bytes of the earlier IPv6 value.
    ip = &mapped;
    EXPECT_EQ(ip, DNS::Ip("10.0.0.1"));

    sockaddr other{};
    // A family other than AF_INET and AF_INET6 must end in the throw, with no address bytes read.
    other.sa_family = AF_UNIX;
    try
    {
        DNS::Ip bad(&other);
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "wrong type");
    }
}

TEST(Ip, BitwiseOperators)
{
    // every result of the mapped form ::ffff:a.b.c.d is held as the IPv4 address a.b.c.d
    struct Case
    {
        const char *left;
        char operation; // '~' (right unused), '|' or '&'
        const char *right;
        const char *result;
        int version;
    } cases[] = {
        {"0.0.0.0", '~', nullptr, "255.255.255.255", 4},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:0", '~', nullptr, "::ffff", 6},
        {"ffff:ffff:ffff:ffff:ffff::ffff:ffff", '~', nullptr, "0.0.0.0", 4},
        {"192.0.2.77", '&', "255.255.255.0", "192.0.2.0", 4},
        {"192.0.2.0", '|', "0.0.0.9", "192.0.2.9", 4},
        {"2001:db8::1", '|', "::ff00", "2001:db8::ff01", 6},
        {"2001:db8::ff01", '&', "ffff:ffff::", "2001:db8::", 6},
        // results of the mapped form
        {"::ff00:0:0", '|', "::ff:0:0", "0.0.0.0", 4},
        {"::ff00:c000:207", '|', "::ff:0:0", "192.0.2.7", 4},
        {"ffff::ffff:c000:207", '&', "::ffff:ffff:ffff:ffff", "192.0.2.7", 4},
        {"1::ffff:ffff:ffff", '&', "::1:ffff:ffff:0", "255.255.0.0", 4},
        // between versions the left side stays as it was
        {"192.0.2.9", '&', "::", "192.0.2.9", 4},
        {"192.0.2.9", '|', "::ffff:ffff:ffff:ffff", "192.0.2.9", 4},
        {"2001:db8::1", '&', "0.0.0.0", "2001:db8::1", 6},
        {"::ff00:0:0", '|', "255.255.255.255", "::ff00:0:0", 6},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.left) + " " + c.operation + " " + (c.right ? c.right : ""));
        DNS::Ip ip(c.left);
        if (c.operation == '~') ip = ~ip;
        // The right side is null only in the '~' cases, so an Ip is built from it only under the
        // other two operations.
        if (c.operation == '|') ip |= DNS::Ip(c.right);
        if (c.operation == '&') ip &= DNS::Ip(c.right);
        EXPECT_EQ(ip.version(), c.version);
        EXPECT_EQ(text(ip), c.result);
        // Parsing the expected text must give an equal value, so the stored bytes are checked and
        // not just their printed form.
        EXPECT_EQ(ip, DNS::Ip(c.result));
    }
    // Both addresses are the number one, but their versions differ, and that alone makes them
    // unequal.
    EXPECT_NE(DNS::Ip("0.0.0.1"), DNS::Ip("::1"));
}

} // namespace
