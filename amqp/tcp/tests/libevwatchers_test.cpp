// The libev handler's watchers, without a broker: one watcher per descriptor whatever the
// bits, stopping what is not watched changes nothing, and onDetached leaves the loop as it
// was. The connection is a real one whose connect fails after a second (a full listen queue).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;

bool alive(Loop &loop)
{
    return ev_run(loop.get(), EVRUN_NOWAIT) != 0;
}

TEST(LibEvWatchers, OneWatcherPerDescriptorAndNothingLeftAfterDetach)
{
    Loop loop;
    AMQP::LibEvHandler handler(loop.get());
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    {
        // a connection of which only the record matters: its own pipe is watched at once, and
        // its connect takes a second to fail
        FullListener full;
        AMQP::TcpConnection connection(&handler, address(full.port, "", "connectTimeout=1"));
        EXPECT_TRUE(alive(loop));

        // a descriptor of the test's own, watched for the connection with changing bits
        handler.monitor(&connection, fds[1], AMQP::writable);
        handler.monitor(&connection, fds[1], AMQP::readable | AMQP::writable);
        handler.monitor(&connection, fds[1], AMQP::writable);
        // stopping what is not watched, or for a connection without a record, changes nothing
        handler.monitor(&connection, fds[0], 0);
        handler.monitor(reinterpret_cast<AMQP::TcpConnection *>(&handler), fds[1], 0);
        // the write end is writable: the connection is asked to process it and ignores it
        ev_run(loop.get(), EVRUN_NOWAIT);

        // one stop ends the one watcher of the descriptor
        handler.monitor(&connection, fds[1], 0);
        // the connect fails, the record goes with onDetached: the loop runs out
        EXPECT_TRUE(loop.runOut(10));
        EXPECT_TRUE(connection.closed());
    }
    EXPECT_FALSE(alive(loop));
    close(fds[0]);
    close(fds[1]);
}

// The record's timer alone never keeps the loop running, and the handler's destructor leaves
// nothing behind of records it still held.
TEST(LibEvWatchers, TimerAloneKeepsNoLoopAlive)
{
    Loop loop;
    auto handler = std::make_unique<AMQP::LibEvHandler>(loop.get());
    AMQP::TcpConnection *nobody = reinterpret_cast<AMQP::TcpConnection *>(handler.get());
    // a heartbeat schedule for a connection that never watches a descriptor
    EXPECT_EQ(30, handler->onNegotiate(nobody, 30));
    EXPECT_EQ(0, handler->onNegotiate(nobody, 0));
    EXPECT_FALSE(alive(loop));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    handler->monitor(nobody, fds[0], AMQP::readable);
    EXPECT_TRUE(alive(loop));
    handler.reset();
    EXPECT_FALSE(alive(loop));
    close(fds[0]);
    close(fds[1]);
}

} // namespace
