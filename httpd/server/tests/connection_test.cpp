/*
 * Drives a running server through real sockets and checks the bytes that come back. A table of raw
 * requests is replayed in three ways of cutting them up; the other tests cover heads, timeouts,
 * the connection cap, stuck output, a shortage of descriptors and body limits. The application
 * answers with what it received, such as "data 5 hello", so one response shows both parsing and
 * writing. The server runs on another thread, so its counters are polled rather than read once
 * after an action.
 */
#include "httpd/server/tests/support/fixture.h"
#include "httpd/server/tests/support/flood.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace
{

using namespace Kestrow::Httpd;
using namespace Kestrow::Httpd::Testing;

struct Expected
{
    // Compared without its CR LF, version included, because refusals differ from normal answers
    // there.
    std::string status; // the status line
    std::string body;
};

struct Case
{
    const char *name;
    std::string request;
    // In the order they must arrive; an interim 100 Continue counts as a response of its own with
    // an empty body.
    std::vector<Expected> responses;
    bool closed; // the server closes after the last response
};

// Adds only the head. The body is sent as written, so that cases can hold broken chunk framing.
std::string chunked(const std::string &body)
{
    return "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
}

const std::string ok11 = "HTTP/1.1 200 OK";
// Requests refused while being parsed get HTTP/1.0 whatever version they asked for. The 404 cases
// below keep 1.1, because their head was parsed.
const std::string bad = "HTTP/1.0 400 Bad Request";

// Chunk sizes are hexadecimal: "1a" announces the 26 letters, and 3 + 4 + A make 17 bytes.
// Seventeen digits are refused even though the value is 5, and eighteen f's exceed 64 bits.
// 10485761 is one byte over 10 MiB. 4294967306 is 2^32 + 10: cut to 32 bits it would be 10,
// exactly the ten bytes sent, so a wrapping parser would accept the request.
std::vector<Case> cases()
{
    std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    return {
        {"get 1.1 stays open", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", {{ok11, "GET /a"}}, false},
        {"get 1.0 closes", "GET /a HTTP/1.0\r\n\r\n", {{"HTTP/1.0 200 OK", "GET /a"}}, true},
        {"get 1.0 keep-alive",
         "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         {{"HTTP/1.0 200 OK", "GET /a"}},
         false},
        {"get 1.1 close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", {{ok11, "GET /a"}}, true},
        {"head", "HEAD /a HTTP/1.1\r\n\r\n", {{ok11, ""}}, false},
        {"two requests answered in turn",
         "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n",
         {{ok11, "GET /1"}, {ok11, "GET /2"}},
         false},
        {"second request before the first answer",
         "GET /later HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
         {{ok11, "GET /later"}, {bad, "bad request"}},
         true},
        {"post without body", "POST /f HTTP/1.1\r\nContent-Length: 0\r\n\r\n", {{ok11, "form"}}, false},
        {"post raw body", "POST /f HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", {{ok11, "data 5 hello"}}, false},
        {"post form",
         "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\na=1&b=x%21y",
         {{ok11, "form a=1 b=x!y"}},
         false},
        {"delete without length", "DELETE /d HTTP/1.1\r\n\r\n", {{ok11, "data 0 "}}, false},
        {"chunked", chunked("5\r\nhello\r\n0\r\n\r\n"), {{ok11, "data 5 hello"}}, false},
        {"chunked with extension",
         chunked("1a;name=value\r\n" + alphabet + "\r\n0\r\n\r\n"),
         {{ok11, "data 26 " + alphabet}},
         false},
        {"chunked pieces",
         chunked("3\r\nabc\r\n4\r\ndefg\r\nA\r\n0123456789\r\n0\r\n\r\n"),
         {{ok11, "data 17 abcdefg0123456789"}},
         false},
        {"chunked form",
         "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n",
         {{ok11, "form a=1 b=2"}},
         false},
        {"expect 100-continue",
         "POST /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok",
         {{"HTTP/1.1 100 Continue", ""}, {ok11, "data 2 ok"}},
         false},
        {"unknown method", "FOO / HTTP/1.1\r\n\r\n", {{bad, "bad request"}}, true},
        {"colon missing", "GET / HTTP/1.1\r\nHost x\r\n\r\n", {{bad, "bad request"}}, true},
        {"colon only in the next line", "GET / HTTP/1.1\r\nBroken\r\nHost: x\r\n\r\n", {{bad, "bad request"}}, true},
        {"chunk size line too long",
         chunked("5;" + std::string(2000, 'x') + "\r\nhello\r\n0\r\n\r\n"),
         {{bad, "bad request"}},
         true},
        {"chunk size of 17 digits", chunked("00000000000000005\r\nhello\r\n0\r\n\r\n"), {{bad, "bad request"}}, true},
        {"chunk size that would wrap",
         chunked("ffffffffffffffffff\r\nhello\r\n0\r\n\r\n"),
         {{bad, "bad request"}},
         true},
        {"chunk size without digits", chunked("zz\r\nhello\r\n0\r\n\r\n"), {{bad, "bad request"}}, true},
        // more than the longest size line after an empty one: nothing of it may be copied
        {"empty chunk size line", chunked("\r\n" + std::string(20000, 'x')), {{bad, "bad request"}}, true},
        {"empty chunk size line after a chunk",
         chunked("5\r\nhello\r\n\r\n" + std::string(20000, 'x')),
         {{bad, "bad request"}},
         true},
        {"chunk data without its CR LF", chunked("5\r\nhelloXX0\r\n\r\n"), {{bad, "bad request"}}, true},
        {"trailer after the last chunk",
         chunked("5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n"),
         {{bad, "bad request"}},
         true},
        {"head over the cap",
         "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
         {{bad, "bad request"}},
         true},
        {"head just under the cap",
         "GET / HTTP/1.1\r\nX-Big: " + std::string(65000, 'a') + "\r\n\r\n",
         {{ok11, "GET /"}},
         false},
        {"announced body over the cap",
         "POST /f HTTP/1.1\r\nContent-Length: 10485761\r\n\r\n",
         {{"HTTP/1.1 404 Not Found", ""}},
         true},
        {"length beyond 32 bits does not wrap",
         "POST /f HTTP/1.1\r\nContent-Length: 4294967306\r\n\r\n0123456789",
         {{"HTTP/1.1 404 Not Found", ""}},
         true},
        {"negative length", "POST /f HTTP/1.1\r\nContent-Length: -5\r\n\r\n", {{"HTTP/1.1 404 Not Found", ""}}, true},
        {"websocket upgrade without endpoint",
         "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: a\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         {{"HTTP/1.1 404 Not Found", ""}},
         true},
    };
}

TEST(HttpConnection, RawRequestsWholeByteByByteAndInRandomPieces)
{
    Fixture fixture;
    for (const auto &c : cases())
    {
        // The answers must not depend on how the request is cut up. Single bytes split every line,
        // CR LF pair and chunk size, so the parser has to wait for more at each point.
        for (Feed mode : {Feed::Whole, Feed::Bytes, Feed::Random})
        {
            SCOPED_TRACE(std::string(c.name) + (mode == Feed::Whole   ? " whole"
                                                : mode == Feed::Bytes ? " bytes"
                                                                      : " random"));
            Client client(fixture.port);
            ASSERT_TRUE(client.connected());
            feed(client, c.request, mode, static_cast<unsigned>(c.request.size()), c.closed);
            Reader reader(client);
            Response last;
            for (const auto &expected : c.responses)
            {
                // The last response is kept, because the reader may notice the close while reading
                // it.
                last = reader.read();
                EXPECT_EQ(last.status, expected.status);
                EXPECT_EQ(last.body, expected.body);
            }
            if (c.closed)
            {
                // The close may have been seen with the response or may still be on its way; in
                // the second case a further receive must bring no bytes.
                EXPECT_TRUE(last.closed || client.receive(2.0).empty());
                EXPECT_TRUE(client.eof());
            }
            else
            {
                EXPECT_FALSE(last.closed);
                // Bytes left over would mean a second answer or a body longer than announced.
                EXPECT_EQ(reader.pending(), "");
                // still usable for another request
                client.send("GET /again HTTP/1.1\r\n\r\n");
                // This works only if the server consumed exactly the previous request; a leftover
                // byte would spoil the next request line.
                EXPECT_EQ(reader.read().body, "GET /again");
            }
        }
    }
}

// Checks three kinds of head: a kept connection, a plain HTTP/1.0 answer and a refusal.
TEST(HttpConnection, ResponseHeads)
{
    Fixture fixture;
    Client client(fixture.port);
    client.send("GET /a HTTP/1.1\r\n\r\n");
    Reader reader(client);
    Response response = reader.read();
    EXPECT_EQ(response.get("connection"), "keep-alive");
    EXPECT_EQ(response.get("keep-alive"), "timeout=5");
    EXPECT_EQ(response.get("content-type"), "text/plain");
    // The body is "GET /a", 6 bytes.
    EXPECT_EQ(response.get("content-length"), "6");
    EXPECT_EQ(response.get("cache-control"), "no-cache, no-store, must-revalidate");
    // The date has a fixed width of 29 characters, the last four being " GMT".
    EXPECT_EQ(response.get("date").size(), 29u);
    EXPECT_EQ(response.get("date").substr(25), " GMT");

    Client old(fixture.port);
    old.send("GET /a HTTP/1.0\r\n\r\n");
    Reader oldReader(old);
    Response closing = oldReader.read();
    // An HTTP/1.0 client expects a close by default, so no header announces it; the connection
    // just ends.
    EXPECT_FALSE(closing.has("connection"));
    EXPECT_FALSE(closing.has("keep-alive"));
    EXPECT_TRUE(closing.closed);

    Client broken(fixture.port);
    broken.send("NOPE\r\n\r\n");
    Reader brokenReader(broken);
    Response refused = brokenReader.read();
    // "NOPE" has no version to echo, and the refusal goes out as HTTP/1.0. Its text "bad request"
    // gives the length 11.
    EXPECT_EQ(refused.status, "HTTP/1.0 400 Bad Request");
    EXPECT_EQ(refused.get("connection"), "close");
    EXPECT_EQ(refused.get("content-length"), "11");
    EXPECT_FALSE(refused.has("content-type"));
    // The error is counted on the server's thread, possibly after the client has read the answer,
    // so the test polls.
    EXPECT_TRUE(eventually([&] { return fixture.application.errors.load() == 1; }));
}

TEST(HttpConnection, IdleClientsGetTimeout)
{
    Fixture fixture;
    // Taken before the connections are made, so the measured time can't be shorter than the real
    // idle time, and the lower bound of 5 seconds holds.
    auto start = std::chrono::steady_clock::now();
    Client silent(fixture.port);
    Client idle(fixture.port);
    auto answered = std::chrono::steady_clock::now(); // the answer comes after this
    idle.send("GET /a HTTP/1.1\r\n\r\n");
    Reader idleReader(idle);
    EXPECT_EQ(idleReader.read().body, "GET /a");

    Reader silentReader(silent);
    Response timeout = silentReader.read(15.);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The silent client never sent a version, and the timeout is answered with HTTP/1.0.
    EXPECT_EQ(timeout.status, "HTTP/1.0 408 Request Time-out");
    EXPECT_EQ(timeout.body, "connection timeout");
    // due between 5 and 6 seconds; a loaded machine may add to it, but never the next 5
    EXPECT_GE(waited, 5.0);
    EXPECT_LE(waited, 9.0);
    EXPECT_TRUE(timeout.closed);

    // The second client had one answer already, so this shows that the idle limit also applies
    // between requests. Its timeout may already be waiting in the socket while the first one is
    // read.
    Response idleTimeout = idleReader.read(15.);
    double idled = std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
    EXPECT_EQ(idleTimeout.status, "HTTP/1.0 408 Request Time-out");
    EXPECT_GE(idled, 5.0);
    // Below 10 seconds, so a drop that came one five-second step too late would fail.
    EXPECT_LE(idled, 9.0);
}

TEST(HttpConnection, CapHoldsTheThirdClientInTheBacklog)
{
    // The cap is 2, and both places stay taken because the connections are kept alive.
    Fixture fixture(2);
    Client first(fixture.port), second(fixture.port);
    first.send("GET /1 HTTP/1.1\r\n\r\n");
    second.send("GET /2 HTTP/1.1\r\n\r\n");
    Reader r1(first), r2(second);
    EXPECT_EQ(r1.read().body, "GET /1");
    EXPECT_EQ(r2.read().body, "GET /2");
    EXPECT_EQ(fixture.server.count(), 2u);

    Client third(fixture.port);
    ASSERT_TRUE(third.connected()); // the kernel's backlog takes it
    third.send("GET /3 HTTP/1.1\r\n\r\n");
    // The request was sent but must stay unanswered, as the listeners are detached at the cap.
    EXPECT_FALSE(third.readable(0.5));

    // The count steps down from 2 to 1, which is the step that makes the server accept again.
    first.close();
    Reader r3(third);
    // The limit of 4 seconds is shorter than the second client's remaining idle time, about 4.5
    // seconds after the half-second wait. So the place must come from the first client's close and
    // not from a timeout.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r3.read(15.).body, "GET /3");
    // taken up as soon as the first ends
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(HttpConnection, CountReturnsToZeroAfterEveryKindOfEnd)
{
    // The small cap makes a leak visible: one count lost per round would fill it within a few
    // rounds, and later clients would get no answer.
    Fixture fixture(10);
    std::vector<std::unique_ptr<Client>> timeouts;
    // These send nothing and end by timeout, while the rounds below run beside them.
    for (int i = 0; i < 3; ++i) timeouts.emplace_back(new Client(fixture.port));
    for (int round = 0; round < 100; ++round)
    {
        {
            Client normal(fixture.port);
            normal.send("GET /n HTTP/1.0\r\n\r\n");
            Reader reader(normal);
            EXPECT_EQ(reader.read().status, "HTTP/1.0 200 OK");
        }
        {
            Client refused(fixture.port);
            refused.send("BAD / HTTP/1.1\r\n\r\n");
            Reader reader(refused);
            EXPECT_EQ(reader.read().status, "HTTP/1.0 400 Bad Request");
        }
        {
            Client reset(fixture.port);
            // Announces 100000 bytes but sends 5000, so the reset arrives in the middle of a body.
            reset.send("POST /f HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
            reset.reset();
        }
        {
            Client chunks(fixture.port);
            // The size 10 is hexadecimal, so 16 bytes are due and only 4 come before the close.
            chunks.send(chunked("10\r\nhalf"));
            chunks.close();
        }
        {
            Client pending(fixture.port);
            // The client leaves while the application still owes its answer.
            pending.send("GET /later HTTP/1.1\r\n\r\n");
            pending.close();
        }
    }
    // the idle ones end with 408 after five seconds
    for (auto &client : timeouts)
    {
        Reader reader(*client);
        EXPECT_EQ(reader.read(10.).status, "HTTP/1.0 408 Request Time-out");
    }
    // The server may notice the last closes a little later, hence the polling. The count is
    // printed if it gets stuck.
    EXPECT_TRUE(eventually([&] { return fixture.server.count() == 0; }, 10.)) << fixture.server.count();
    // and the server still serves
    Client after(fixture.port);
    after.send("GET /x HTTP/1.1\r\n\r\n");
    Reader reader(after);
    EXPECT_EQ(reader.read().body, "GET /x");
}

TEST(HttpConnection, ClosingPeersThatNeverReadAreDropped)
{
    Fixture fixture;
    // an answer far larger than the socket buffers, to a client that never reads it
    Client client(fixture.port, 4096);
    // HTTP/1.0 asks for a close after the answer, but the close has to wait for output that the
    // client never takes.
    client.send("GET /big HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(eventually([&] { return fixture.server.count() == 1; }));
    // The clock starts only after the connection was seen, so the measured time can fall slightly
    // short of the real one; the lower bound leaves room for that.
    auto start = std::chrono::steady_clock::now();
    // the first idle check finds the output stuck, five seconds later it is dropped
    EXPECT_TRUE(eventually([&] { return fixture.server.count() == 0; }, 20.));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 4.0);
    EXPECT_LE(waited, 15.0);
}

// Checks that pausing the reading loses nothing: the answers come to 100 x 100000 bytes for
// "/view" and 24 MiB for "/big", while "/a" tests 30000 small ones.
TEST(HttpConnection, PipelinedAnswersBeyondTheOutputBoundAllArriveWhole)
{
    const size_t mib = 1024 * 1024;
    struct Case
    {
        const char *target;
        int count;
        size_t size; // of each body
    };
    // each far more in all than the bound on waiting output, so that reading pauses and resumes
    const Case cases[] = {{"/a", 30000, 6}, {"/view", 100, 100000}, {"/big", 3, 8 * mib}};
    Fixture fixture;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.target);
        Client client(fixture.port);
        std::string request = std::string("GET ") + c.target + " HTTP/1.1\r\nHost: a\r\n\r\n";
        std::string requests;
        for (int i = 0; i < c.count; ++i) requests += request;
        // the sender blocks once the server stops reading; this thread starts reading only later
        std::thread sender([&] { EXPECT_TRUE(client.send(requests)); });
        // Gives the server time to fill its output and stop reading before the first answer is
        // taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Reader reader(client);
        int answered = 0;
        for (; answered < c.count; ++answered)
        {
            Response response = reader.read();
            // Leaves the loop instead of asserting, because a return here would destroy a thread
            // that hasn't been joined and end the program.
            if (response.status != ok11 || response.body.size() != c.size) break;
        }
        sender.join();
        // A missing, cut or swollen answer stops the count early, so this one check covers them
        // all.
        EXPECT_EQ(answered, c.count);
    }
}

TEST(HttpConnection, PipeliningPeersThatNeverReadAreBoundedAndDropped)
{
    const size_t mib = 1024 * 1024;
    // answers of about 200 bytes and of 100 kB, the size of a stored record's view
    for (const char *target : {"/first", "/view"})
    {
        SCOPED_TRACE(target);
        // A fresh server for each target, so neither memory nor connections of the first run count
        // in the second.
        Fixture fixture;
        std::string request = std::string("GET ") + target + " HTTP/1.1\r\nHost: a\r\n\r\n";
        {
            // what the first request makes once is not counted
            Client warm(fixture.port);
            warm.send(request);
            Reader reader(warm);
            EXPECT_EQ(reader.read().status, ok11);
        }
        // The block holds whole requests only, at least 64 KiB of them, so it can be repeated
        // without breaking a request line.
        std::string block;
        while (block.size() < 64 * 1024) block += request;
        // Measured after the warm-up and after the block was built, so that the growth is due to
        // the flood.
        size_t baseline = heapInUse();
        Client client(fixture.port);
        // the peer has taken nothing for five seconds well within the flood
        Flood result = flood(client, block, 20., baseline, 64 * mib);
        // Memory has to stay bounded while the peer keeps sending, which means that the server
        // stops reading once its waiting output is large enough.
        EXPECT_LT(result.growth, 8 * mib);
        EXPECT_TRUE(result.dropped) << result.seconds;
        EXPECT_LT(result.seconds, 15.);
        EXPECT_TRUE(eventually([&] { return fixture.server.count() == 0; }));
    }
}

TEST(HttpConnection, AcceptingWithoutDescriptorsPausesInsteadOfSpinning)
{
    Fixture fixture;
    {
        // one request first: the sanitizers' type checks need descriptors the first time they see
        // a type, and find none later in this test
        Client warm(fixture.port);
        warm.send("GET /warm HTTP/1.0\r\n\r\n");
        Reader reader(warm);
        EXPECT_EQ(reader.read().body, "GET /warm");
        // and the types of the path that a shortage takes
        Kestrow::Network::SocketError error(EMFILE);
        EXPECT_EQ(error.code(), EMFILE);
        Kestrow::Network::TcpSocket listener(nullptr);
        EXPECT_TRUE(listener.listen());
        listener.detach();
        listener.resume();
        // Run on the loop's thread, which owns the listeners. The call goes through the base class
        // because the server keeps its override private.
        fixture.thread.run([&] { static_cast<Kestrow::Event::TimerHandler &>(fixture.server).onExpired(); });
    }
    // the warm connection ends on the server's side too before descriptors run short: its end
    // runs the type checks again; a call through the loop finds the end done, not half-way
    ASSERT_TRUE(eventually([&] { return fixture.server.count() == 0; }));
    fixture.thread.run([] {});
    // every descriptor but one in use: the client's socket takes it, the server's accept fails
    struct Fillers
    {
        rlimit old{};
        std::vector<int> fds;
        // A failed assertion returns early, so the cleanup sits in a destructor: otherwise later
        // tests would run with the lowered limit and no free descriptors.
        ~Fillers()
        {
            for (int fd : fds) close(fd);
            setrlimit(RLIMIT_NOFILE, &old);
        }
    } fillers;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &fillers.old), 0);
    rlimit low = fillers.old;
    // A low soft limit keeps the filling loop short; the hard limit stays as it is, so the old
    // value can be restored.
    low.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int fd;
    while ((fd = dup(0)) >= 0) fillers.fds.push_back(fd);
    // The loop must have ended because the limit was reached and not through another error.
    ASSERT_EQ(errno, EMFILE);
    ASSERT_FALSE(fillers.fds.empty());
    close(fillers.fds.back());
    // The number now belongs to the client's socket, and leaving it in the list would make the
    // cleanup close that socket.
    fillers.fds.pop_back();
    std::unique_ptr<Client> client(new Client(fixture.port));
    // The kernel completes the connection from its backlog, so this succeeds although the server
    // can't accept it.
    ASSERT_TRUE(client->connected());
    client->send("GET /starved HTTP/1.1\r\n\r\n");

    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    // Covers about six of the server's pauses of 0.1 seconds, each ending in another failed
    // accept.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    // User and system time of the whole process are added, as a spinning accept would spend much
    // of its time in the kernel.
    double cpu =
        seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    EXPECT_LT(cpu, 0.3); // a spinning loop would burn the whole time
    EXPECT_FALSE(client->readable(0));

    for (int f : fillers.fds) close(f);
    // Emptied at once, since these numbers may soon be in use again and must not be closed a
    // second time.
    fillers.fds.clear();
    Reader reader(*client);
    // No other connection is open whose end could wake the server, so it is the retry timer that
    // resumes accepting.
    EXPECT_EQ(reader.read(5.).body, "GET /starved");
}

TEST(HttpConnection, FormsAndBodiesAreCappedAsAWhole)
{
    Fixture fixture;
    const size_t mib = 1024 * 1024;
    // a raw body of exactly 10 MiB is taken, one byte more is refused before it is read
    {
        Client client(fixture.port);
        client.send("POST /f HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n");
        client.send(std::string(10 * mib, 'r'));
        Reader reader(client);
        // 10 MiB is 10485760 bytes; "data 10485760 " is 14 characters long.
        EXPECT_EQ(reader.read(30.).body.substr(0, 14), "data 10485760 ");
    }
    // chunked bodies of 20 MiB in 1 MiB chunks: raw and form alike stop at the cap with 507
    for (const char *type : {"application/octet-stream", "application/x-www-form-urlencoded"})
    {
        SCOPED_TRACE(type);
        Client client(fixture.port);
        client.send(std::string("POST /f HTTP/1.1\r\nContent-Type: ") + type +
                    "\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Hexadecimal 100000 is 1048576, one MiB: the a's fill all but 4 bytes, and "=1&b" takes
        // those. As a form, the "b" starts a field name that goes on in the next chunk, so fields
        // span chunks.
        std::string chunk = "100000\r\n" + std::string(mib - 4, 'a') + "=1&b\r\n";
        Reader reader(client);
        // Stops as soon as an answer is waiting, because the server refuses the body about halfway
        // and the rest would go to a closing connection.
        for (int i = 0; i < 20 && !client.readable(0); ++i) client.send(chunk);
        Response response = reader.read(30.);
        EXPECT_EQ(response.status, "HTTP/1.0 507 Insufficient Storage");
    }
}

} // namespace
