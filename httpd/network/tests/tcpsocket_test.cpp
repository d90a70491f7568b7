/*
 * Tests TcpSocket against real loopback connections, with the blocking client and the event loop
 * on one thread. The loop turns only inside runUntil and runFor, while the kernel completes
 * connections and holds bytes in between, so a client can connect or send before the server side
 * has run. A Recorder is the handler of the sockets in most tests: it logs each callback, and a
 * test acts, runs the loop and then looks for the expected entry. The later tests cover moving a
 * socket and deleting it inside its own callbacks.
 */
#include "httpd/network/buffer.h"
#include "httpd/network/tcpsocket.h"
#include "httpd/network/tests/loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Kestrow::Network;
using Kestrow::Network::Testing::Client;
using Kestrow::Network::Testing::runFor;
using Kestrow::Network::Testing::runUntil;

// in_addr holds the address in network byte order, hence htonl.
const DNS::Ip loopback(in_addr{htonl(INADDR_LOOPBACK)});

// Records the callbacks it gets, keeps the input, and may delete its socket in one of them.
class Recorder : public TcpHandler
{
public:
    std::vector<std::string> log;
    std::string input;
    std::string deleteIn; // the callback in which the socket is deleted
    // The socket the test sets up itself, a listener or an outgoing connection.
    std::unique_ptr<TcpSocket> owned;
    // The first connection taken from a listener; while it is set, further ones are not accepted.
    std::unique_ptr<TcpSocket> accepted;
    // Given to accepted sockets, so it must be set before a listener reports a connection.
    Kestrow::Event::Loop *loop = nullptr;

    bool has(const std::string &event) const
    {
        for (const auto &e : log)
            if (e == event) return true;
        return false;
    }

private:
    // Logs first, then deletes the reporting socket if this is the chosen callback. The socket may
    // be gone on return, so callbacks call this last.
    void record(const char *event, TcpSocket *socket)
    {
        log.push_back(event);
        if (deleteIn == event && owned.get() == socket) owned.reset();
        if (deleteIn == event && accepted.get() == socket) accepted.reset();
    }
    void onFailure(TcpSocket *s) override { record("failure", s); }
    void onTimeout(TcpSocket *s) override { record("timeout", s); }
    void onConnected(TcpSocket *s) override { record("connected", s); }
    void onClosed(TcpSocket *s) override
    {
        // The descriptor is already released when the handler hears of the end, here as in onLost.
        EXPECT_EQ(s->fd(), -1);
        record("closed", s);
    }
    void onLost(TcpSocket *s) override
    {
        EXPECT_EQ(s->fd(), -1);
        record("lost", s);
    }
    void onData(TcpSocket *s, Buffer *buffer) override
    {
        std::string piece(buffer->size(), '\0');
        buffer->copyto(&piece[0], 0, 0);
        input += piece;
        // Consumes what was copied, so that the next onData brings only new bytes. This comes
        // before record, which may delete the socket.
        buffer->shrink(buffer->size());
        record("data", s);
    }
    void onWritable(TcpSocket *s) override { record("writable", s); }
    void onConnect(TcpSocket *s) override
    {
        // Takes the waiting connection from listener s. It has to come before record, which may
        // delete that listener.
        if (!accepted) accepted.reset(new TcpSocket(loop, s, this));
        record("connect", s);
    }
};

struct Fixture
{
    // Declared before the recorder and so destroyed after it: the recorder's sockets still have
    // their loop when they go.
    Kestrow::Event::ThreadLoop loop;
    Recorder recorder;
    unsigned short port = 0;

    Fixture()
    {
        recorder.loop = &loop;
        recorder.owned.reset(new TcpSocket(&loop, &recorder));
        // Port 0 lets the system pick a free port, which is then read back for the clients.
        EXPECT_TRUE(recorder.owned->listen(loopback, 0));
        port = Testing::localPort(recorder.owned->fd());
    }

    // accepts one client and runs until the server side stands
    bool accept(Client &client)
    {
        (void)client;
        return runUntil(loop, [&] { return recorder.accepted != nullptr; });
    }
};

TEST(TcpSocket, ListeningOnAPortInUseFails)
{
    Fixture f;
    Recorder other;
    TcpSocket second(&f.loop, &other);
    // A failed listen leaves the socket as it was before, without a descriptor and idle. close
    // then has nothing to do and says so, while disconnect succeeds even when repeated.
    EXPECT_FALSE(second.listen(loopback, f.port));
    EXPECT_EQ(second.fd(), -1);
    EXPECT_EQ(second.state(), TcpSocket::Idle);
    EXPECT_FALSE(second.close());
    EXPECT_TRUE(second.disconnect());
    EXPECT_TRUE(second.disconnect());
}

TEST(TcpSocket, DetachedListenerReportsNothingUntilResumed)
{
    Fixture f;
    EXPECT_TRUE(f.recorder.owned->detach());
    Client client(f.port);
    // The kernel completes the connection on its own, so the client is connected although nobody
    // watches the listener. It stays waiting, and resume makes it known.
    ASSERT_TRUE(client.connected());
    runFor(f.loop, 0.2);
    EXPECT_FALSE(f.recorder.has("connect"));
    f.recorder.owned->resume();
    EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.has("connect"); }));
}

TEST(TcpSocket, ReadsAndWrites)
{
    Fixture f;
    Client client(f.port);
    ASSERT_TRUE(f.accept(client));
    ASSERT_TRUE(client.send("hello"));
    ASSERT_TRUE(runUntil(f.loop, [&] { return f.recorder.input == "hello"; }));
    EXPECT_EQ(f.recorder.accepted->write("world", 5), 5u);
    // The loop does not run between write and receive, so the bytes must have been sent by write
    // itself.
    EXPECT_EQ(client.receive(), "world");

    // wait() on empty output gives one onWritable
    EXPECT_TRUE(f.recorder.accepted->wait());
    EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.has("writable"); }));
}

TEST(TcpSocket, PeerThatClosesAtOnceIsLost)
{
    Fixture f;
    {
        Client client(f.port);
        // The client's destructor closes the connection at the end of this block, after the server
        // side has accepted it.
        ASSERT_TRUE(f.accept(client));
    }
    ASSERT_TRUE(runUntil(f.loop, [&] { return f.recorder.has("lost"); }));
    // The object outlives its connection and is idle again.
    EXPECT_EQ(f.recorder.accepted->state(), TcpSocket::Idle);
    EXPECT_EQ(f.recorder.accepted->fd(), -1);
}

TEST(TcpSocket, PartialWritesAreQueuedAndArriveInOrder)
{
    for (bool vectors : {false, true})
    {
        SCOPED_TRACE(vectors ? "vectors" : "bytes");
        Fixture f;
        // A small receive buffer, and a client that does not read yet, keep most of the 4 MiB from
        // fitting into the kernel, so that a part has to be queued.
        Client client(f.port, 4096);
        ASSERT_TRUE(f.accept(client));
        TcpSocket *socket = f.recorder.accepted.get();

        std::string data;
        // 23 divides no power of two, so a lost or repeated block of such a size shifts the
        // letters.
        for (int i = 0; i < 4 * 1024 * 1024; ++i) data += static_cast<char>('a' + i % 23);
        if (vectors)
        {
            // Pieces of 1000, 2000000 and 2193304 bytes, so that sending stops inside a vector and
            // the rest must be queued from the right place.
            iovec v[3] = {{&data[0], 1000}, {&data[1000], 2000000}, {&data[2001000], data.size() - 2001000}};
            EXPECT_EQ(socket->write(v, 3, true), data.size());
        }
        else
        {
            // With buffering all is taken, although 4 MiB is more than outputLimit: a piece of
            // output is not split because of its size.
            EXPECT_EQ(socket->write(data.data(), data.size(), true), data.size());
        }
        ASSERT_GT(socket->queued(), 0u);

        // without buffering nothing is taken while output waits
        EXPECT_EQ(socket->write("x", 1, false), 0u);

        // closing waits for the output to drain, then ends in order
        EXPECT_TRUE(socket->close());
        // Once closing has begun, no new output and no wait is accepted, even with buffering;
        // otherwise the drain might never end.
        EXPECT_EQ(socket->write("x", 1, true), 0u);
        EXPECT_FALSE(socket->wait());
        runFor(f.loop, 0.1);
        // The client has read nothing, so output still waits and the close cannot be complete.
        EXPECT_FALSE(f.recorder.has("closed"));

        std::string received;
        // The condition itself reads from the client, for a millisecond at a time, because client
        // and loop take turns on this thread: reading makes room, and the loop then sends more.
        ASSERT_TRUE(runUntil(f.loop, [&] {
            received += client.receive(0.001);
            return client.eof();
        }));
        EXPECT_EQ(received.size(), data.size());
        // Compared as a bool, so that a failure does not print megabytes of text.
        EXPECT_TRUE(received == data);
        EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.has("closed"); }));
        EXPECT_FALSE(f.recorder.has("lost"));
    }
}

TEST(TcpSocket, WritingToAVanishedPeerRaisesNoSignal)
{
    Fixture f;
    Client client(f.port);
    ASSERT_TRUE(f.accept(client));
    // An abortive close, so that the server's later writes fail instead of being taken.
    client.reset();
    std::string data(1 << 20, 'x');
    // the first write may still be taken; the later ones meet the reset, which must not be SIGPIPE
    for (int i = 0; i < 20 && f.recorder.accepted && f.recorder.accepted->fd() >= 0; ++i)
    {
        // By default SIGPIPE would end the whole test process here. The loop runs after each write
        // so that the loss can be reported, after which the descriptor is -1 and the writing
        // stops.
        f.recorder.accepted->write(data.data(), data.size(), false);
        runFor(f.loop, 0.01);
    }
    EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.has("lost"); }));
}

TEST(TcpSocket, Connecting)
{
    Fixture f;
    Recorder recorder;
    recorder.loop = &f.loop;

    // refused: nothing listens on a port that was just freed
    unsigned short unused;
    {
        // Borrows a free port from the system and gives it back at the end of the block, so that
        // the connect below is refused.
        TcpSocket probe(&f.loop, &recorder);
        ASSERT_TRUE(probe.listen(loopback, 0));
        unused = Testing::localPort(probe.fd());
    }
    recorder.owned.reset(new TcpSocket(&f.loop, &recorder));
    // True only means that the attempt has started; the refusal comes later from the loop as
    // onFailure.
    ASSERT_TRUE(recorder.owned->connect(loopback, unused, 5.));
    EXPECT_TRUE(runUntil(f.loop, [&] { return recorder.has("failure"); }));
    EXPECT_EQ(recorder.owned->state(), TcpSocket::Idle);

    // closed while connecting: onClosed at the next iteration
    recorder.log.clear();
    recorder.owned.reset(new TcpSocket(&f.loop, &recorder));
    ASSERT_TRUE(recorder.owned->connect(loopback, f.port, 5.));
    EXPECT_TRUE(recorder.owned->close());
    EXPECT_TRUE(runUntil(f.loop, [&] { return recorder.has("closed"); }));

    // bytes written while connecting arrive after onConnected
    recorder.log.clear();
    // The attempt just closed may have reached the listener. A socket kept from it would stop the
    // recorder from accepting the new connection, and "early" would not be read.
    f.recorder.accepted.reset();
    recorder.owned.reset(new TcpSocket(&f.loop, &recorder));
    ASSERT_TRUE(recorder.owned->connect(loopback, f.port, 5.));
    // Taken in full before the connection stands, so it has to be queued.
    EXPECT_EQ(recorder.owned->write("early", 5), 5u);
    ASSERT_TRUE(runUntil(f.loop, [&] { return recorder.has("connected") && f.recorder.input == "early"; }));
    EXPECT_TRUE(recorder.owned->connected());

    // a local address of the other version is refused
    TcpSocket mixed(&f.loop, &recorder);
    EXPECT_FALSE(mixed.connect(DNS::Ip("::1"), loopback, f.port, 1.));
}

TEST(TcpSocket, MovedSocketsKeepWorking)
{
    Fixture f;
    struct Mover : TcpHandler
    {
        TcpSocket *from = nullptr, *to = nullptr;
        std::string input;
        void onMoved(TcpSocket *a, TcpSocket *b) override { from = a, to = b; }
        void onData(TcpSocket *, Buffer *buffer) override
        {
            std::string piece(buffer->size(), '\0');
            buffer->copyto(&piece[0], 0, 0);
            input += piece;
            buffer->shrink(buffer->size());
        }
    } mover;
    Client client(f.port);
    TcpSocket socket(&f.loop, &mover);
    // Accepts directly, before the loop runs, so that the fixture's recorder does not get this
    // connection.
    ASSERT_TRUE(socket.accept(*f.recorder.owned));
    EXPECT_FALSE(socket.accept(*f.recorder.owned)); // only from idle
    // Moves a connected socket. The handler is told both addresses, the old object is left idle,
    // and the watcher has to follow to the new one, or the data sent below would be reported to
    // the old.
    TcpSocket moved(std::move(socket));
    EXPECT_EQ(mover.from, &socket);
    EXPECT_EQ(mover.to, &moved);
    EXPECT_EQ(socket.fd(), -1);
    EXPECT_EQ(socket.state(), TcpSocket::Idle);
    ASSERT_TRUE(client.send("moved"));
    EXPECT_TRUE(runUntil(f.loop, [&] { return mover.input == "moved"; }));
}

// every callback may delete the socket that reports it
TEST(TcpSocket, HandlersMayDeleteTheSocketInEveryCallback)
{
    for (const char *event : {"data", "lost", "closed", "writable", "connect", "connected", "failure"})
    {
        SCOPED_TRACE(event);
        Fixture f;
        f.recorder.deleteIn = event;
        std::string e = event;
        // Here the listener is the one deleted, after its connection has been handed to an
        // accepted socket.
        if (e == "connect")
        {
            Client client(f.port);
            EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.owned == nullptr; }));
            continue;
        }
        // These two come to a connecting socket, so a second recorder holds it and deletes it,
        // while the fixture only provides the port.
        if (e == "connected" || e == "failure")
        {
            Recorder outgoing;
            outgoing.loop = &f.loop;
            outgoing.deleteIn = event;
            outgoing.owned.reset(new TcpSocket(&f.loop, &outgoing));
            unsigned short port = f.port;
            if (e == "failure") f.recorder.owned.reset(); // nothing listens any more
            ASSERT_TRUE(outgoing.owned->connect(loopback, port, 5.));
            EXPECT_TRUE(runUntil(f.loop, [&] { return outgoing.owned == nullptr; }));
            continue;
        }
        Client client(f.port);
        ASSERT_TRUE(f.accept(client));
        if (e == "data") client.send("x");
        if (e == "lost") client.close();
        if (e == "closed") f.recorder.accepted->close();
        if (e == "writable") f.recorder.accepted->wait();
        // The pointer becomes null only inside the chosen callback, so this shows both that it
        // came and that the loop went on after the deletion.
        EXPECT_TRUE(runUntil(f.loop, [&] { return f.recorder.accepted == nullptr; }));
    }
}

} // namespace
