/*
 * Sends hand-built PROXY protocol version 2 headers through a socket pair and checks what
 * ProxyHeader reads from the other end: addresses, ports, the secure flag, or the text of the
 * exception when it refuses. The timing tests check that one deadline covers the whole header and
 * that signals do not cut the wait short. Headers built from addresses are then compared with the
 * same hand-built bytes, and the last test takes addresses from a live socket instead of a header.
 */
#include "httpd/network/peeraddress.h"
#include "httpd/network/proxyheader.h"
#include "httpd/network/socketaddress.h"
#include "httpd/network/tcpsocket.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace
{

using namespace Kestrow::Network;

// The length is given because the fifth byte is null: without it the string would end after four
// bytes.
const std::string signature("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12);

std::string text(const DNS::Ip &ip)
{
    std::ostringstream out;
    out << ip;
    return out.str();
}

// a connected pair whose first end is read as the accepted socket
struct Pair
{
    int fds[2];
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~Pair()
    {
        // The test plays the sender on fds[1] and may have hung up already; hangup leaves -1
        // there, so that the descriptor is not closed twice.
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void send(const std::string &bytes) { EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    void hangup()
    {
        close(fds[1]);
        fds[1] = -1;
    }
};

// Returns the message of the exception, or an empty string when the header was accepted. With
// hangup the reader finds end of input after the bytes; without it, it has to wait until seconds
// run out.
std::string failure(const std::string &bytes, bool hangup, double seconds = 0.3)
{
    Pair pair;
    pair.send(bytes);
    if (hangup) pair.hangup();
    try
    {
        ProxyHeader header(pair.fds[0], seconds);
    }
    catch (const std::runtime_error &error)
    {
        return error.what();
    }
    return "";
}

std::string ipv4(const std::string &tlvs = "", char command = '\x21')
{
    // Source address, destination address, then the two ports, high byte first: 9C 40 is 40000 and
    // 01 BB is 443.
    std::string block("\xC0\x00\x02\x01\xC0\x00\x02\x02\x9C\x40\x01\xBB", 12);
    // The length field counts the 12 address bytes and the TLVs, but not the 16 bytes before them.
    // It goes out high byte first: with 8 bytes of TLVs it is 20, sent as 00 14.
    size_t length = block.size() + tlvs.size();
    return signature + command + '\x11' + static_cast<char>(length >> 8) + static_cast<char>(length) + block + tlvs;
}

TEST(ProxyHeader, ReadsAddressesAndTheSecureFlag)
{
    struct Case
    {
        const char *name;
        std::string tlvs;
        bool secure;
    };
    // Each TLV is a type byte, a two-byte length and the value; type 0x20 is the ssl one, and the
    // lowest bit of its first value byte decides. A TLV that is empty, cut short or too long for
    // the block leaves the flag unset but does not make the header fail.
    const Case cases[] = {
        {"no tlvs", "", false},
        {"ssl tlv, client flag set", std::string("\x20\x00\x05\x01\x00\x00\x00\x00", 8), true},
        {"ssl tlv, no client flag", std::string("\x20\x00\x05\x00\x00\x00\x00\x00", 8), false},
        {"other tlv first", std::string("\x01\x00\x02h2\x20\x00\x01\x07", 9), true},
        {"empty ssl tlv passed over", std::string("\x20\x00\x00\x20\x00\x01\x01", 7), true},
        {"tlv runs past the end", std::string("\x20\x00\x09\x01", 4), false},
        {"two stray bytes", std::string("\x20\x00", 2), false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.send(ipv4(c.tlvs));
        ProxyHeader header(pair.fds[0], 1.0);
        EXPECT_EQ(header.command(), ProxyHeader::Proxy);
        EXPECT_EQ(text(PeerAddress(header).address()), "192.0.2.1");
        EXPECT_EQ(PeerAddress(header).port(), 40000);
        EXPECT_EQ(text(SocketAddress(header).address()), "192.0.2.2");
        EXPECT_EQ(SocketAddress(header).port(), 443);
        EXPECT_EQ(header.secure(), c.secure);
        // Counts the raw bytes after the addresses, also those that form no complete TLV: the two
        // stray bytes give 2.
        EXPECT_EQ(header.tlvsize(), c.tlvs.size());
    }
}

TEST(ProxyHeader, MappedSourceBecomesIpv4)
{
    // Two addresses of 16 bytes and two ports of 2 make 36, the 0x24 in the length field below.
    std::string block(36, '\0');
    // Ten zero bytes and two of 0xff mark an IPv4 address inside an IPv6 one; the four bytes after
    // them are 198.51.100.9.
    block[10] = block[11] = '\xff';
    block[12] = '\xC6', block[13] = '\x33', block[14] = '\x64', block[15] = '\x09';
    block[16 + 15] = '\x01';
    block[32] = '\x30', block[33] = '\x39';
    Pair pair;
    pair.send(signature + "\x21\x21" + std::string("\x00\x24", 2) + block);
    ProxyHeader header(pair.fds[0], 1.0);
    EXPECT_EQ(text(PeerAddress(header).address()), "198.51.100.9");
    EXPECT_EQ(PeerAddress(header).port(), 12345);
    EXPECT_EQ(text(SocketAddress(header).address()), "::1");
}

TEST(ProxyHeader, RefusesWhatIsNoHeader)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        bool hangup;
        std::string message;
    };
    std::string good = ipv4();
    // Byte 15 is the low half of the length, byte 12 holds version and command, and byte 13 holds
    // the address family. Each variant changes one of them in an otherwise good header.
    std::string shortLength = good;
    shortLength[15] = 8;
    std::string promised = good;
    // 20 - 12 = 8 bytes of TLVs are announced and none is sent.
    promised[15] = 20;
    std::string badVersion = good;
    badVersion[12] = '\x11';
    std::string badCommand = good;
    badCommand[12] = '\x22';
    std::string badFamily = good;
    badFamily[13] = '\x41';
    // The wording depends on how much came before the end: 7 bytes give "is not available", while
    // 20 or 27, still short of the 28 of a full header, give "was not available". With the sender
    // still connected, ten bytes end in a timeout instead.
    const Case cases[] = {
        {"an http request", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(300, 'a') + "\r\n\r\n", true,
         "HAProxy header is not correct"},
        {"a shorter http request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, "HAProxy header was not available"},
        {"a short request", "GET /\r\n", true, "HAProxy header is not available"},
        {"a cut address block", good.substr(0, 20), true, "HAProxy header was not available"},
        {"ten bytes and silence", good.substr(0, 10), false, std::strerror(ETIMEDOUT)},
        {"length below the block", shortLength, true, "HAProxy header is not correct"},
        {"tlv bytes that never come", promised, false, "Haproxy value vector was malformed or incomplete"},
        {"version 1", badVersion, true, "HAProxy header is not correct"},
        {"command 2", badCommand, true, "HAProxy header is not correct"},
        {"family 4", badFamily, true, "HAProxy header is not correct"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.bytes, c.hangup), c.message);
    }
}

TEST(ProxyHeader, OneDeadlineCoversEveryRead)
{
    Pair pair;
    std::string header = ipv4();
    // 28 bytes at 50 ms each take about 1.4 s, well over the 0.5 s allowed.
    std::thread trickle([&] {
        // one byte every 50 ms: each read alone would be in time, all of them are not
        for (char byte : header)
        {
            if (write(pair.fds[1], &byte, 1) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto start = std::chrono::steady_clock::now();
    try
    {
        ProxyHeader parsed(pair.fds[0], 0.5);
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), std::strerror(ETIMEDOUT));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The thread uses pair and header by reference, so it has to end before they go out of scope.
    trickle.join();
}

TEST(ProxyHeader, SignalsDoNotEndTheWait)
{
    struct sigaction action
    {
    }, old{};
    // Does nothing, but has to be there: by default SIGUSR1 ends the process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: poll returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    Pair pair;
    pthread_t reader = pthread_self();
    // Five signals over about 200 ms hit the thread that waits in the constructor, and the header
    // is sent only after the last one.
    std::thread sender([&] {
        for (int i = 0; i < 5; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            pthread_kill(reader, SIGUSR1);
        }
        pair.send(ipv4());
    });
    std::string message;
    try
    {
        ProxyHeader header(pair.fds[0], 5.0);
        EXPECT_EQ(header.sourcePort(), 40000);
    }
    catch (const std::runtime_error &error)
    {
        message = error.what();
    }
    // Joined before the old action is restored, because a signal still to come would then meet
    // that action.
    sender.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(message, "");
}

TEST(ProxyHeader, Builds)
{
    ProxyHeader header(DNS::Ip("192.0.2.1"), 40000, DNS::Ip("192.0.2.2"), 443);
    // 16 fixed bytes and 12 of addresses and ports; for IPv6 below it is 16 + 36 = 52.
    ASSERT_EQ(header.size(), 28u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(header.data()), header.size()), ipv4());

    ProxyHeader six(DNS::Ip("2001:db8::1"), 1, DNS::Ip("2001:db8::2"), 2);
    EXPECT_EQ(six.size(), 52u);
    EXPECT_EQ(six.data()[13], 0x21);
    EXPECT_EQ(six.data()[15], 36);
    EXPECT_EQ(text(six.destinationAddress()), "2001:db8::2");

    try
    {
        // One header has a single family for both ends, so a mixed pair cannot be written.
        ProxyHeader mixed(DNS::Ip("192.0.2.1"), 1, DNS::Ip("::1"), 2);
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), "ip version mismatch");
    }
}

TEST(SocketAddress, EndsOfASocket)
{
    struct Nothing : TcpHandler
    {
    } nothing;
    TcpSocket listener(&nothing);
    // Port 0 lets the system choose, hence only the check that the port is not 0 afterwards.
    ASSERT_TRUE(listener.listen(DNS::Ip("127.0.0.1"), 0));
    SocketAddress local(&listener);
    EXPECT_EQ(text(local.address()), "127.0.0.1");
    EXPECT_NE(local.port(), 0);
    try
    {
        // A listening socket has a local end but no peer, and the system's error text becomes the
        // message.
        PeerAddress peer(&listener);
        ADD_FAILURE();
    }
    catch (const std::runtime_error &error)
    {
        EXPECT_STREQ(error.what(), std::strerror(ENOTCONN));
    }
}

} // namespace
