// A send over TLS larger than one SSL_write can take (an int counts its bytes), against a
// scripted broker without a frame maximum. No 2 GiB go through the library: this program's own
// SSL_write stands in front of the library's (the transport looks its functions up by name) and
// takes a call of INT_MAX bytes as written, passing every other call on.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <climits>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>
#include "amqp/envelope.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"
#include "tests/tls/peer.h"

namespace
{

std::vector<int> writes; // the sizes of every SSL_write call, in order

} // namespace

extern "C" int SSL_write(ssl_st *ssl, const void *buffer, int size)
{
    using Write = int (*)(ssl_st *, const void *, int);
    static const Write library = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "SSL_write"));
    writes.push_back(size);
    if (size == INT_MAX) return size;
    return library(ssl, buffer, size);
}

namespace
{

using namespace holdvane_tcp_test;
using holdvane_tls_test::freePort;
using holdvane_tls_test::Peer;

// size bytes that read as zero and take no memory until written.
class Zeros
{
public:
    explicit Zeros(size_t size)
        : _size(size), _data(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {}
    ~Zeros()
    {
        if (_data != MAP_FAILED) munmap(_data, _size);
    }
    Zeros(const Zeros &) = delete;
    Zeros &operator=(const Zeros &) = delete;

    const char *data() const { return _data == MAP_FAILED ? nullptr : static_cast<const char *>(_data); }
    size_t size() const { return _size; }

private:
    size_t _size;
    void *_data;
};

int64_t sum(const std::vector<int> &sizes)
{
    return std::accumulate(sizes.begin(), sizes.end(), int64_t(0));
}

// A body frame of more than INT_MAX bytes: the library takes INT_MAX of it, and only the rest
// waits for the next write, so that every byte goes out once.
TEST(SslWrite, MoreThanOneWriteTakes)
{
    ASSERT_NE(nullptr, dlsym(RTLD_NEXT, "SSL_write"));
    int port = freePort();
    Peer peer({"/usr/bin/python3", std::string(TEST_DATA_DIR) + "/tlsbroker.py", std::to_string(port),
               holdvane_tls_test::certificate("localhost"), holdvane_tls_test::key("localhost"), "0", "sink"});
    ASSERT_TRUE(peer.waitFor("listening", 20)) << peer.output();
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, secureAddress(port));
    AMQP::TcpChannel channel(&connection);
    ASSERT_TRUE(loop.runUntil([&] { return channel.ready(); }, 20)) << recorder.joined() << peer.output();
    ASSERT_EQ(0u, connection.maxFrame());

    // the same publish twice, with a small body and with one INT_MAX bytes larger
    const size_t small = 4096;
    Zeros large(size_t(INT_MAX) + small);
    ASSERT_NE(nullptr, large.data());
    std::vector<int64_t> written;
    for (size_t size : {small, large.size()})
    {
        writes.clear();
        channel.publish("", "q", AMQP::Envelope(large.data(), size));
        ASSERT_TRUE(loop.runUntil([&] { return connection.queued() == 0; }, 60)) << recorder.joined();
        written.push_back(sum(writes));
    }
    EXPECT_EQ(int64_t(INT_MAX), written[1] - written[0]) << "bytes written twice, or not at all";

    // what the broker got: everything but the INT_MAX bytes taken as written
    connection.close(true);
    ASSERT_TRUE(peer.waitFor("received", 20)) << peer.output();
    EXPECT_NE(std::string::npos, peer.output().find("received " + std::to_string(written[0] + written[1] - INT_MAX)))
        << peer.output();
}

} // namespace
