// The socket buffers over real socket pairs: queued output goes out in order across partial
// writes and many pieces; input reads never pass what they are asked for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>
#include "amqp/tcp/tcpinbuffer.h"
#include "amqp/tcp/tcpoutbuffer.h"

namespace
{

struct SocketPair
{
    SocketPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds)); }
    ~SocketPair()
    {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    std::string drain(int fd)
    {
        std::string all;
        char chunk[65536];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, size_t(n));
        return all;
    }
    int fds[2] = {-1, -1};
};

std::string pattern(size_t size, int seed)
{
    std::string result(size, '\0');
    for (size_t i = 0; i < size; ++i) result[i] = char((i * 31 + size_t(seed)) & 0xff);
    return result;
}

TEST(TcpOutBuffer, WritesInOrderAcrossPartialWritesAndManyPieces)
{
    SocketPair pair;
    int small = 4096;
    setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    AMQP::TcpOutBuffer out;
    std::string expected;
    // more pieces than one sendmsg takes, of many sizes
    for (int i = 0; i < 200; ++i)
    {
        std::string piece = pattern(size_t(1 + (i * 977) % 3000), i);
        out.add(piece.data(), piece.size());
        expected += piece;
    }
    out.add("", 0);
    EXPECT_EQ(expected.size(), out.size());

    std::string received;
    int rounds = 0;
    while (out)
    {
        ssize_t written = out.sendto(pair.fds[0]);
        ASSERT_TRUE(written > 0 || (written < 0 && errno == EAGAIN)) << written;
        EXPECT_EQ(expected.size() - received.size() - (written > 0 ? size_t(written) : 0), out.size());
        received += pair.drain(pair.fds[1]);
        ++rounds;
    }
    received += pair.drain(pair.fds[1]);
    EXPECT_GT(rounds, 1);
    EXPECT_EQ(expected, received);

    // a moved buffer takes everything, the source is empty
    out.add("abc", 3);
    AMQP::TcpOutBuffer moved(std::move(out));
    EXPECT_FALSE(out);
    EXPECT_EQ(3u, moved.size());
}

// Large runs with an owner are sent from where they lie and let go of once written; small ones and
// those without an owner are copied. All of them arrive in order across partial writes.
TEST(TcpOutBuffer, SharedRunsAreHeldByReferenceUntilWritten)
{
    SocketPair pair;
    int small = 4096;
    setsockopt(pair.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    AMQP::TcpOutBuffer out;
    std::vector<std::weak_ptr<std::string>> held;
    std::string expected;
    for (int i = 0; i < 40; ++i)
    {
        size_t size = i % 3 == 0 ? 100 + size_t(i) : 5000 + size_t(i) * 1000;
        auto body = std::make_shared<std::string>(pattern(size, i));
        std::string original = *body;
        bool shared = i % 4 != 1;
        if (shared)
            out.add(body->data(), body->size(), body);
        else
            out.add(body->data(), body->size());
        // changed after it was queued: the change shows only where the bytes are held by reference
        (*body)[0] = 'X';
        bool referenced = shared && size > 4096;
        expected += referenced ? *body : original;
        if (referenced) held.push_back(body);
    }
    EXPECT_EQ(expected.size(), out.size());
    for (auto &owner : held) EXPECT_FALSE(owner.expired());

    std::string received;
    while (out)
    {
        ssize_t written = out.sendto(pair.fds[0]);
        ASSERT_TRUE(written > 0 || (written < 0 && errno == EAGAIN)) << written;
        received += pair.drain(pair.fds[1]);
        // every owner whose bytes have all gone out has been let go of, the others are held
        size_t gone = 0;
        for (auto &owner : held) gone += owner.expired() ? 1 : 0;
        for (size_t k = 0; k < held.size(); ++k) EXPECT_EQ(held[k].expired(), k < gone);
    }
    received += pair.drain(pair.fds[1]);
    EXPECT_EQ(expected, received);
    for (auto &owner : held) EXPECT_TRUE(owner.expired());
}

TEST(TcpOutBuffer, ReportsFailureOfTheFirstWrite)
{
    SocketPair pair;
    close(pair.fds[1]);
    pair.fds[1] = -1;
    AMQP::TcpOutBuffer out;
    out.add("hello", 5);
    // MSG_NOSIGNAL: a closed peer is an error, not a signal
    EXPECT_EQ(-1, out.sendto(pair.fds[0]));
    EXPECT_EQ(EPIPE, errno);
    EXPECT_EQ(5u, out.size());
}

TEST(TcpInBuffer, ReadsNoMoreThanExpected)
{
    SocketPair pair;
    std::string sent = pattern(10000, 7);
    ASSERT_EQ(ssize_t(sent.size()), write(pair.fds[1], sent.data(), sent.size()));

    AMQP::TcpInBuffer in(4096);
    EXPECT_EQ(7, in.receivefrom(pair.fds[0], 7));
    EXPECT_EQ(7u, in.size());
    // asks only for the rest up to the expected total
    EXPECT_EQ(93, in.receivefrom(pair.fds[0], 100));
    EXPECT_EQ(sent.substr(0, 100), std::string(in.data(0, 100), 100));

    in.shrink(40);
    EXPECT_EQ(60u, in.size());
    EXPECT_EQ(sent.substr(40, 60), std::string(in.data(0, 60), 60));

    in.reallocate(20000);
    EXPECT_EQ(9900, in.receivefrom(pair.fds[0], 20000));
    EXPECT_EQ(sent.substr(40), std::string(in.data(0, in.size()), in.size()));
    // never below what it holds
    in.reallocate(1);
    EXPECT_EQ(sent.substr(40), std::string(in.data(0, in.size()), in.size()));

    AMQP::TcpInBuffer moved(std::move(in));
    EXPECT_EQ(0u, in.size());
    EXPECT_EQ(9960u, moved.size());
    moved.shrink(moved.size());
    EXPECT_EQ(0u, moved.size());
}

TEST(TcpInBuffer, EndOfStreamAndNothingWaiting)
{
    SocketPair pair;
    AMQP::TcpInBuffer in(4096);
    // nothing waiting: one byte is asked for and the socket would block
    EXPECT_EQ(-1, in.receivefrom(pair.fds[0], 7));
    EXPECT_EQ(EAGAIN, errno);
    close(pair.fds[1]);
    pair.fds[1] = -1;
    EXPECT_EQ(0, in.receivefrom(pair.fds[0], 7));
    EXPECT_EQ(0u, in.size());
    EXPECT_EQ(-1, in.receivefrom(-1, 7));
}

} // namespace
