// The connection order: which option texts choose which order, and how the resolved addresses
// are arranged by it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "amqp/tcp/addressinfo.h"
#include "amqp/tcp/connectionorder.h"

namespace
{

using AMQP::AddressInfo;
using AMQP::ConnectionOrder;

// A text chooses an order only when it matches exactly: another case ("Asc"), a trailing space
// ("descending ") or a mere prefix ("de") gives the standard order, just as null and an empty text
// do.
TEST(ConnectionOrder, OptionTexts)
{
    struct Case
    {
        const char *text;
        ConnectionOrder::Order order;
    } cases[] = {
        {nullptr, ConnectionOrder::standard},      {"", ConnectionOrder::standard},
        {"standard", ConnectionOrder::standard},   {"random", ConnectionOrder::random},
        {"Random", ConnectionOrder::standard},     {"RANDOM", ConnectionOrder::standard},
        {"ascending", ConnectionOrder::ascending}, {"asc", ConnectionOrder::ascending},
        {"Asc", ConnectionOrder::standard},        {"descending", ConnectionOrder::descending},
        {"desc", ConnectionOrder::descending},     {"descending ", ConnectionOrder::standard},
        {"de", ConnectionOrder::standard},
    };
    for (const Case &c : cases)
    {
        // The option text labels the failing row, since the rows share this one assertion.
        EXPECT_EQ(c.order, ConnectionOrder(c.text).order()) << (c.text ? c.text : "(null)");
    }
}

// Resolved entries made by hand from numeric addresses.
class Entries
{
public:
    explicit Entries(const std::vector<std::string> &addresses)
    {
        // Both vectors get their full size before the loop, because ai_addr and list keep pointers
        // to their elements; growing them while filling could move the elements and leave those
        // pointers dangling.
        _storage.resize(addresses.size());
        _infos.resize(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i)
        {
            addrinfo &info = _infos[i];
            info = addrinfo{};
            sockaddr_storage &storage = _storage[i];
            storage = sockaddr_storage{};
            // A colon tells the families apart: IPv6 text has at least two, dotted IPv4 text has
            // none.
            if (addresses[i].find(':') == std::string::npos)
            {
                auto in = reinterpret_cast<sockaddr_in *>(&storage);
                in->sin_family = AF_INET;
                EXPECT_EQ(1, inet_pton(AF_INET, addresses[i].c_str(), &in->sin_addr));
                info.ai_family = AF_INET;
                info.ai_addrlen = sizeof *in;
            }
            else
            {
                auto in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
                in6->sin6_family = AF_INET6;
                EXPECT_EQ(1, inet_pton(AF_INET6, addresses[i].c_str(), &in6->sin6_addr));
                info.ai_family = AF_INET6;
                info.ai_addrlen = sizeof *in6;
            }
            info.ai_addr = reinterpret_cast<sockaddr *>(&storage);
            info.ai_socktype = SOCK_STREAM;
            list.push_back(&info);
        }
    }

    // Turns entries back into text for comparison with the input. inet_ntop writes the shortened
    // form, so expected addresses must be spelled that way: "::1" compares equal, "0:0::1" would
    // not.
    static std::vector<std::string> texts(const std::vector<const addrinfo *> &list)
    {
        std::vector<std::string> result;
        for (const addrinfo *info : list)
        {
            char text[INET6_ADDRSTRLEN];
            const void *address =
                info->ai_family == AF_INET
                    ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(info->ai_addr)->sin_addr)
                    : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(info->ai_addr)->sin6_addr);
            inet_ntop(info->ai_family, address, text, sizeof text);
            result.push_back(text);
        }
        return result;
    }

    // Points into the two vectors below, so it is valid only while this object lives; reordering
    // it moves the pointers, not the entries.
    std::vector<const addrinfo *> list;

private:
    std::vector<sockaddr_storage> _storage;
    std::vector<addrinfo> _infos;
};

TEST(ConnectionOrder, ArrangesAddresses)
{
    using List = std::vector<std::string>;
    const List input = {"10.0.0.2", "::1", "9.0.0.3", "fe80::1", "10.0.0.10", "127.0.0.1", "::"};
    struct Case
    {
        const char *text;
        List expected;
    } cases[] = {
        {nullptr, input},
        {"Random", input},
        // numeric order of the address, not of its text; IPv4 before IPv6
        {"ascending", {"9.0.0.3", "10.0.0.2", "10.0.0.10", "127.0.0.1", "::", "::1", "fe80::1"}},
        {"asc", {"9.0.0.3", "10.0.0.2", "10.0.0.10", "127.0.0.1", "::", "::1", "fe80::1"}},
        {"descending", {"fe80::1", "::1", "::", "127.0.0.1", "10.0.0.10", "10.0.0.2", "9.0.0.3"}},
        {"desc", {"fe80::1", "::1", "::", "127.0.0.1", "10.0.0.10", "10.0.0.2", "9.0.0.3"}},
    };
    for (const Case &c : cases)
    {
        // Built anew for each row, because reorder changes the list in place and the next row must
        // start from the input order.
        Entries entries(input);
        AddressInfo::reorder(entries.list, ConnectionOrder(c.text));
        EXPECT_EQ(c.expected, Entries::texts(entries.list)) << (c.text ? c.text : "(null)");
    }
}

TEST(ConnectionOrder, RandomKeepsEveryAddressAndMixes)
{
    std::vector<std::string> input;
    for (int i = 1; i <= 16; ++i) input.push_back("10.0.0." + std::to_string(i));
    // Holds whole arrangements, so two rounds count as one only if all 16 positions agree.
    std::set<std::vector<std::string>> seen;
    for (int round = 0; round < 20; ++round)
    {
        // Every round starts from the same order, so differing results can only come from the
        // shuffle itself.
        Entries entries(input);
        AddressInfo::reorder(entries.list, ConnectionOrder("random"));
        auto result = Entries::texts(entries.list);
        // Multisets ignore the order but count repeats, so both a lost and a doubled address fail
        // here.
        EXPECT_EQ(std::multiset<std::string>(input.begin(), input.end()),
                  std::multiset<std::string>(result.begin(), result.end()));
        seen.insert(result);
    }
    // 20 shuffles of 16 addresses that all come out the same would be no shuffle
    EXPECT_GT(seen.size(), 1u);
}

TEST(AddressInfo, ResolvesNumericHostsAndReportsFailures)
{
    AddressInfo loopback("127.0.0.1", 5672, ConnectionOrder(nullptr));
    // Fatal on failure, because the checks below read entry 0.
    ASSERT_EQ(1u, loopback.size());
    EXPECT_EQ(AF_INET, loopback[0]->ai_family);
    EXPECT_EQ(SOCK_STREAM, loopback[0]->ai_socktype);
    // The port is held in network byte order: 5672 is 0x1628, stored as bytes 0x16, 0x28.
    EXPECT_EQ(htons(5672), reinterpret_cast<const sockaddr_in *>(loopback[0]->ai_addr)->sin_port);

    // Caught by hand so that the message can be checked too. The .invalid domain is reserved and
    // never resolves; FAIL is reached only if the constructor returns.
    try
    {
        AddressInfo none("no-such-host.invalid", 5672, ConnectionOrder(nullptr));
        FAIL() << "resolved an .invalid name";
    }
    catch (const std::runtime_error &error)
    {
        // Only some text is required, as the resolver's wording differs between systems.
        EXPECT_STRNE("", error.what());
    }
}

} // namespace
