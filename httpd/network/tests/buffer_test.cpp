/*
 * Drives Buffer only through its public calls: bytes enter at the back by append, reserve or
 * readfrom, leave at the front by shrink or at the back by release, and are looked at with copyto,
 * find and buffer. Two helpers turn what it holds into strings, so that a check compares plain
 * text. Many sizes are picked around 1024-byte blocks, so that data and searches cross from one
 * block into the next. The last test repeats the calls in random order beside a std::string that
 * must stay equal.
 */
#include "httpd/network/buffer.h"
#include "httpd/network/tests/heap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace
{

using Kestrow::Network::Buffer;

// The two zeros ask for everything from the front. On an empty buffer &out[0] is the string's
// terminating null, and nothing is copied there.
std::string contents(const Buffer &buffer)
{
    std::string out(buffer.size(), '\0');
    EXPECT_EQ(buffer.copyto(&out[0], 0, 0), buffer.size());
    return out;
}

// Joins the ranges that the vector form of copyto fills in; a size of 0 means up to the end. count
// may be at most 64, the length of the local array, and a small count cuts the result short, which
// shows where a block ends.
std::string vectors(const Buffer &buffer, size_t count, size_t offset = 0, size_t size = 0)
{
    iovec v[64];
    size_t filled = buffer.copyto(v, count, offset, size);
    std::string out;
    for (size_t i = 0; i < filled; ++i) out.append(static_cast<const char *>(v[i].iov_base), v[i].iov_len);
    return out;
}

TEST(SocketBuffer, Empty)
{
    Buffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.find("x", 0, 1), Buffer::npos);
    EXPECT_EQ(buffer.find('x', 0), Buffer::npos);
    // There is no byte to point at, so even a range of size 0 gives null.
    EXPECT_EQ(buffer.buffer(0, 0), nullptr);
    char byte;
    EXPECT_EQ(buffer.copyto(&byte, 0, 0), 0u);
    iovec v;
    EXPECT_EQ(buffer.copyto(&v, 1, 0, 0), 0u);
}

TEST(SocketBuffer, BlocksGrowAsAppendsArrive)
{
    Buffer buffer;
    std::string a(600, 'a'), b(600, 'b');
    buffer.append(a.data(), a.size());
    // 1024 - 600 = 424 bytes are still free in the first block.
    EXPECT_EQ(buffer.trailingempty(), 424u);
    buffer.append(b.data(), b.size());
    // the second append filled the first block and started another 1024-byte block
    EXPECT_EQ(buffer.trailingempty(), 1024u - 176u);
    EXPECT_EQ(contents(buffer), a + b);
    // One vector covers one block: the 600 a and the 424 b that filled it. The other 176 b are in
    // the second block.
    EXPECT_EQ(vectors(buffer, 1), a + std::string(424, 'b'));

    Buffer big;
    std::string c(5000, 'c');
    big.append(c.data(), c.size());
    EXPECT_EQ(big.trailingempty(), 0u); // one block of exactly 5000 bytes
    big.append("x", 1);
    EXPECT_EQ(big.trailingempty(), 2499u); // the block size became 2500
}

TEST(SocketBuffer, FindsAcrossBlocks)
{
    Buffer buffer;
    // 1022 + 2 bytes make exactly 1024, so the four-byte separator has its first half at the end
    // of one append and its second half at the start of the next.
    std::string first(1022, 'x');
    first += "\r\n";
    buffer.append(first.data(), first.size());
    buffer.append("\r\nbody", 6);
    EXPECT_EQ(buffer.find("\r\n\r\n", 0, 4), 1022u);
    // The only match starts at 1022, one byte before this search does.
    EXPECT_EQ(buffer.find("\r\n\r\n", 1023, 4), Buffer::npos);
    EXPECT_EQ(buffer.find('b', 0), 1026u);
    EXPECT_EQ(buffer.find('b', 5000), Buffer::npos);
    // a needle that starts at the last byte but runs past the end
    EXPECT_EQ(buffer.find("yz", 1029, 2), Buffer::npos);
    // The text ends in "dy" at 1028 and 1029, so the match fails only at the third byte, where the
    // data ends.
    EXPECT_EQ(buffer.find("dyy", 0, 3), Buffer::npos);
    EXPECT_EQ(buffer.find("dy", 0, 2), 1028u);
    EXPECT_EQ(buffer.find("xx\r", 0, 3), 1020u);
}

// buffer() returns a pointer to contiguous bytes even when the range lies in several blocks. It
// may rearrange memory for that, but size, order and content must stay as they were.
TEST(SocketBuffer, ContiguousRangesKeepTheData)
{
    Buffer buffer;
    std::string data;
    // A run of 26 different letters, so that a block out of place or copied twice changes the
    // text.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
    for (size_t at = 0; at < data.size(); at += 1000) buffer.append(data.data() + at, 1000);
    char *range = buffer.buffer(0, 2500);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::string(range, 2500), data.substr(0, 2500));
    EXPECT_EQ(buffer.size(), 3000u);
    EXPECT_EQ(contents(buffer), data);
    EXPECT_EQ(buffer.find("xyz", 0, 3), data.find("xyz"));
    range = buffer.buffer(2990, 10);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::string(range, 10), data.substr(2990));
    // 2990 + 11 is one byte past the 3000 held, and a range is given whole or not at all.
    EXPECT_EQ(buffer.buffer(2990, 11), nullptr);
    EXPECT_EQ(buffer.buffer(3000, 0), nullptr);
    EXPECT_EQ(contents(buffer), data);
}

TEST(SocketBuffer, ContiguousFramesAcrossLargeReadsKeepNoMoreThanARead)
{
    // a reader of small frames that come in large reads: a frame that spans two reads is made
    // contiguous in the block of the first, over and over
    const size_t mib = 1024 * 1024;
    std::string frame(131, 'f');
    std::string read;
    while (read.size() < mib) read += frame;
    read.resize(mib);
    Buffer buffer;
    // Taken after the input strings are built, so that the difference below counts what the buffer
    // holds and not the test's own data.
    size_t baseline = Kestrow::Network::Testing::heapInUse();
    size_t most = 0;
    for (int round = 0; round < 50; ++round)
    {
        buffer.append(read.data(), read.size());
        // 1048576 = 8004 * 131 + 52, so the first round leaves 52 bytes, and the next frame needs
        // 79 bytes of the following read.
        while (buffer.size() >= frame.size())
        {
            ASSERT_NE(buffer.buffer(0, frame.size()), nullptr);
            buffer.shrink(frame.size());
        }
        most = std::max(most, Kestrow::Network::Testing::heapInUse() - baseline);
    }
    // 50 MiB pass through, so memory kept for each round would soon exceed this bound.
    EXPECT_LT(most, 4 * mib);
}

TEST(SocketBuffer, ShrinkAndRelease)
{
    Buffer buffer;
    std::string data(3000, 'q');
    data[1500] = 'X';
    buffer.append(data.data(), data.size());
    buffer.shrink(10); // only the front offset moves
    EXPECT_EQ(buffer.size(), 2990u);
    // The X was at 1500 and ten bytes before it are gone.
    EXPECT_EQ(buffer.find('X', 0), 1490u);
    buffer.shrink(buffer.size());
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_LE(buffer.trailingempty(), 4096u);
    EXPECT_GT(buffer.trailingempty(), 0u); // a block was kept for reuse

    char *room = buffer.reserve(100);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room[0], 0);
    // release takes from the back, the opposite end from shrink: 100 - 40 = 60. Asking for more
    // than is held empties the buffer.
    buffer.release(40);
    EXPECT_EQ(buffer.size(), 60u);
    buffer.release(1000);
    EXPECT_EQ(buffer.size(), 0u);

    // consumed blocks move to the end and stay usable in order
    Buffer many;
    std::string expected;
    for (int i = 0; i < 50; ++i)
    {
        std::string piece(700, static_cast<char>('A' + i % 26));
        many.append(piece.data(), piece.size());
        expected += piece;
        // The cuts vary from 0 in the first round to more than a piece: i = 24 gives 888, i = 25
        // gives 25.
        size_t cut = static_cast<size_t>(i * 37 % 900);
        many.shrink(cut);
        expected.erase(0, std::min(cut, expected.size()));
        ASSERT_EQ(contents(many), expected);
    }
}

TEST(SocketBuffer, VectorsAppendAndReserve)
{
    Buffer buffer;
    std::string a = "first", b = "second";
    iovec in[2] = {{&a[0], a.size()}, {&b[0], b.size()}};
    // The third argument skips bytes counted over all vectors: 5 passes over "first" entirely,
    // while 2 below leaves "rst" and "second", 9 bytes.
    EXPECT_EQ(buffer.append(in, 2, a.size()), b.size());
    EXPECT_EQ(contents(buffer), "second");
    EXPECT_EQ(buffer.append(in, 2, 2), 9u);
    EXPECT_EQ(contents(buffer), "secondrstsecond");
    EXPECT_EQ(buffer.append(in, 2, 100), 0u);
    EXPECT_EQ(buffer.append(in, 0, 0), 0u);

    iovec out[4];
    EXPECT_EQ(buffer.reserve(out, 0, 10), 0u);
    // The room may be split over several vectors, but their lengths must add up to the 3000 asked
    // for, and it counts as content at once: 15 + 3000 = 3015.
    size_t filled = buffer.reserve(out, 4, 3000);
    size_t total = 0;
    for (size_t i = 0; i < filled; ++i) total += out[i].iov_len;
    EXPECT_EQ(total, 3000u);
    EXPECT_EQ(buffer.size(), 3015u);
    EXPECT_EQ(vectors(buffer, 64, 3, 6), "ondrst");
}

TEST(SocketBuffer, ReadsFromDescriptors)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    Buffer buffer;
    buffer.append("kept", 4);
    // Nothing has been sent, so the non-blocking read fails. Room made for it must not remain as
    // content.
    EXPECT_LT(buffer.readfrom(fds[0], 4096), 0);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(contents(buffer), "kept");
    std::string sent(5000, 'z');
    ASSERT_EQ(write(fds[1], sent.data(), sent.size()), 5000);
    EXPECT_EQ(buffer.readfrom(fds[0], 8192), 5000);
    EXPECT_EQ(contents(buffer), "kept" + sent);
    close(fds[1]);
    // End of input returns 0 and, like the failure above, leaves the size alone: 4 + 5000.
    EXPECT_EQ(buffer.readfrom(fds[0], 4096), 0);
    EXPECT_EQ(buffer.size(), 5004u);
    close(fds[0]);
}

TEST(SocketBuffer, SwapExchangesContents)
{
    Buffer a, b;
    std::string big(5000, 'x');
    a.append(big.data(), big.size());
    b.append("small", 5);
    a.swap(b);
    EXPECT_EQ(contents(a), "small");
    EXPECT_EQ(contents(b), big);
    // Appending after the swap shows that each buffer also took over the other's write position.
    a.append("er", 2);
    b.append("y", 1);
    EXPECT_EQ(contents(a), "smaller");
    EXPECT_EQ(contents(b), big + "y");
}

// random operations against a plain string as the model
TEST(SocketBuffer, RandomOperationsMatchAString)
{
    // A fixed seed, so that a failure comes back at the same step in each run.
    std::mt19937 random(7);
    Buffer buffer;
    std::string model;
    for (int step = 0; step < 20000; ++step)
    {
        int op = static_cast<int>(random() % 6);
        size_t n = random() % 3000;
        if (op <= 1)
        {
            std::string piece(n, static_cast<char>('a' + step % 26));
            buffer.append(piece.data(), piece.size());
            model += piece;
        }
        else if (op == 2)
        {
            // consumes a little more than is appended, so that the buffer stays small
            n = n * 5 / 2;
            buffer.shrink(n);
            model.erase(0, std::min(n, model.size()));
        }
        else if (op == 3)
        {
            buffer.release(n % 50);
            model.erase(model.size() - std::min(n % 50, model.size()));
        }
        else if (op == 4 && !model.empty())
        {
            // Offset and size are kept inside the model, as a range past the end would give null.
            // The size can be 0, and then the result is not checked.
            size_t offset = n % model.size();
            size_t size = random() % (model.size() - offset + 1);
            char *range = buffer.buffer(offset, size);
            if (size > 0)
            {
                ASSERT_NE(range, nullptr);
                ASSERT_EQ(std::string(range, size), model.substr(offset, size));
            }
        }
        else
        {
            // Also reached by op 4 on an empty model. The reserved bytes are filled with one
            // memcpy, so they have to be contiguous.
            char *room = buffer.reserve(n % 100);
            std::string fill(n % 100, 'R');
            if (!fill.empty()) std::memcpy(room, fill.data(), fill.size());
            model += fill;
        }
        ASSERT_EQ(buffer.size(), model.size());
        // The size is compared at each step, the whole content only now and then because that
        // copies everything. When "ab" is absent, the two npos values must be equal too.
        if (step % 97 == 0)
        {
            ASSERT_EQ(contents(buffer), model);
            ASSERT_EQ(buffer.find("ab", 0, 2), model.find("ab"));
        }
    }
}

} // namespace
