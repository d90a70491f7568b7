/*
 * Checks how addresses are read out of A and AAAA records and how record data is appended to a
 * Canonicalizer. Records are built straight from a type, raw bytes and a size, so no DNS message
 * has to be parsed. Wrong sizes and types are expected to throw with exact messages.
 */
#include "base/dns/a.h"
#include "base/dns/aaaa.h"
#include "base/dns/extract.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace
{

std::string text(const DNS::Ip &ip)
{
    std::ostringstream out;
    out << ip;
    return out.str();
}

// Returns the message of the exception, or an empty text when extraction succeeds, so a missing
// throw shows up as a mismatch with the expected message.
std::string failure(const DNS::Record &record)
{
    try
    {
        DNS::extract(record);
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "";
}

TEST(DnsRecord, ExtractsAddresses)
{
    const unsigned char four[] = {192, 0, 2, 7};
    const unsigned char mapped[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 0, 0, 1};
    const unsigned char six[] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    EXPECT_EQ(text(DNS::extract(DNS::Record(ns_t_a, four, 4))), "192.0.2.7");
    EXPECT_EQ(text(DNS::Ip(DNS::Record(ns_t_aaaa, mapped, 16))), "10.0.0.1");
    // Sixteen bytes with the ::ffff: prefix yield a version 4 address, even though they came from
    // an AAAA record.
    EXPECT_EQ(DNS::Ip(DNS::AAAA(DNS::Record(ns_t_aaaa, mapped, 16))).version(), 4);
    EXPECT_EQ(text(DNS::Ip(DNS::AAAA(DNS::Record(ns_t_aaaa, six, 16)))), "2001:db8::1");

    EXPECT_EQ(failure(DNS::Record(ns_t_a, four, 3)), "record too small");
    EXPECT_EQ(failure(DNS::Record(ns_t_aaaa, six, 15)), "record too small");
    EXPECT_EQ(failure(DNS::Record(ns_t_txt, four, 4)), "Ips can only be extracted from A and AAAA records");
    try
    {
        DNS::Record txt(ns_t_txt, four, 4);
        DNS::A a(txt);
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "type mismatch / wrong record type");
    }
}

TEST(DnsRecord, CanonicalData)
{
    const unsigned char four[] = {192, 0, 2, 7};
    DNS::Record record(ns_t_a, four, 4);
    DNS::Canonicalizer canonical;
    ASSERT_TRUE(DNS::A(record).rdata(canonical));
    // The repeated call shows that data is appended, not replaced: 8 bytes per call, 16 in all.
    ASSERT_TRUE(DNS::A(record).rdata(canonical));
    const unsigned char expected[] = {0, 0, 0, 4, 192, 0, 2, 7, 0, 0, 0, 4, 192, 0, 2, 7};
    ASSERT_EQ(canonical.size(), sizeof expected);
    // Both strings get an explicit length, as the data starts with a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(canonical.data()), canonical.size()),
              std::string(reinterpret_cast<const char *>(expected), sizeof expected));
    EXPECT_EQ(canonical.capacity(), 4096u);

    // a large append grows by what it needs
    std::string big(5000, 'x');
    ASSERT_TRUE(canonical.add(reinterpret_cast<const unsigned char *>(big.data()), big.size()));
    EXPECT_EQ(canonical.size(), 5016u);
    // 16 + 5000 bytes are in use, while the capacity is 4096 + 5000: it grew by the size of the
    // append and was not doubled.
    EXPECT_EQ(canonical.capacity(), 9096u);
}

} // namespace
