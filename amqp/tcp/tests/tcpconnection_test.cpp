// A connection to the shared broker node: the order of its events in the orderly close, the
// immediate close and a refused login; the broker closing it; and a connection destroyed
// inside each of its callbacks (run under AddressSanitizer).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include "amqp/deferredqueue.h"
#include "amqp/flags.h"
#include "amqp/tcp/tcpchannel.h"
#include "amqp/tcp/tests/harness.h"

namespace
{

using namespace holdvane_tcp_test;
using Events = std::vector<std::string>;

// The recorder logs an error as "error:" followed by the message, so this is the connection's own
// entry; the channels' callbacks receive the same text without the prefix.
const char *const Premature = "error:connection prematurely closed by client";

// Joins the broker's second user to a password chosen by the caller, so one account can be both
// refused and let in.
std::string otherLogin(const std::string &password)
{
    return std::string(HOLDVANE_TEST_BROKER_OTHER_USER) + ":" + password;
}

TEST(TcpConnection, OrderlyClose)
{
    // Declared in the order loop, recorder, connection: destruction runs backwards, so the
    // connection goes while its handler and the loop still stand.
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_BROKER_PORT));
    ASSERT_TRUE(loop.runUntil([&] { return recorder.has("ready"); }, 20)) << recorder.joined();
    EXPECT_TRUE(connection.ready());
    // By the time "ready" is reported, all output of the handshake must have left the queue.
    EXPECT_EQ(0u, connection.queued());
    EXPECT_TRUE(connection.close());
    // A second orderly close returns false because one is already under way; close(true) differs
    // and may be repeated, as the next test shows.
    EXPECT_FALSE(connection.close());
    EXPECT_TRUE(loop.runOut(20));
    // The whole list is compared, so a repeated, missing or misplaced event fails the test.
    // "closed" has to come before "lost".
    EXPECT_EQ((Events{"attached", "connected", "properties", "negotiate:60", "ready", "closed", "lost", "detached"}),
              recorder.events)
        << recorder.joined();
    EXPECT_TRUE(connection.closed());
}

TEST(TcpConnection, ImmediateCloseFailsChannelsAndReportsOnce)
{
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_BROKER_PORT));
    AMQP::TcpChannel first(&connection), second(&connection);
    std::vector<std::string> errors;
    first.onError([&](const char *message) { errors.push_back(std::string("first:") + message); });
    second.onError([&](const char *message) { errors.push_back(std::string("second:") + message); });
    // Waits for the channels, not for the connection's "ready": both must be open for the close to
    // fail them.
    ASSERT_TRUE(loop.runUntil([&] { return first.ready() && second.ready(); }, 20)) << recorder.joined();
    EXPECT_TRUE(connection.close(true));
    // The repeated call also returns true but must add nothing: the lists below hold one error for
    // the connection and one for each channel.
    EXPECT_TRUE(connection.close(true));
    EXPECT_TRUE(loop.runOut(5));
    // No "closed" here: that event belongs to the orderly close, which this one skips.
    EXPECT_EQ((Events{"attached", "connected", "properties", "negotiate:60", "ready", Premature, "lost", "detached"}),
              recorder.events)
        << recorder.joined();
    EXPECT_EQ((std::vector<std::string>{"first:connection prematurely closed by client",
                                        "second:connection prematurely closed by client"}),
              errors);
}

TEST(TcpConnection, RefusedLogin)
{
    struct Case
    {
        // A known user with a wrong password, then a user the broker does not know; both must end
        // in the same refusal.
        std::string login;
    } cases[] = {{otherLogin("wrong-password")}, {"nobody-here:plorn"}};
    for (const Case &c : cases)
    {
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_BROKER_PORT, c.login));
        EXPECT_TRUE(loop.runOut(20));
        // Fatal on failure, because the lines below index up to events[5].
        ASSERT_EQ(6u, recorder.events.size()) << recorder.joined();
        EXPECT_EQ("connected", recorder.events[1]);
        // find returning 0 means the event starts with this text; whatever the broker adds after
        // it is not compared.
        EXPECT_EQ(0u, recorder.events[3].find("error:ACCESS_REFUSED - Login was refused")) << recorder.events[3];
        EXPECT_EQ("lost", recorder.events[4]);
        EXPECT_EQ("detached", recorder.events[5]);
        EXPECT_FALSE(recorder.has("ready"));
    }
    // the same user with its own password is let in
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder,
                                   address(HOLDVANE_TEST_BROKER_PORT, otherLogin(HOLDVANE_TEST_BROKER_OTHER_PASSWORD)));
    // Shows that the refusals above were due to the password and not to the account itself.
    EXPECT_TRUE(loop.runUntil([&] { return recorder.has("ready"); }, 20)) << recorder.joined();
}

// The broker's own name for a connection, found by the connection's local port.
std::string brokerName(const std::string &node, int fd)
{
    // The client's local port is what the broker lists as peer_port, which ties this socket to one
    // row of its list.
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    // Prints one row per connection, pid and port separated by a tab.
    std::string command = std::string(HOLDVANE_TEST_BROKER_SCRIPT) + " ctl " + HOLDVANE_TEST_BROKER_DIR + " " + node +
                          " list_connections -q --no-table-headers pid peer_port 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    std::string found;
    char line[512];
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr)
    {
        std::string text(line);
        size_t tab = text.find('\t');
        // Rows without a tab are skipped before std::stoi, which throws on text that does not
        // start with a number.
        if (tab == std::string::npos) continue;
        // For a row of pid, tab, 54321 and newline, stoi stops at the newline and yields 54321;
        // sin_port is in network order, hence ntohs.
        if (std::stoi(text.substr(tab + 1)) == ntohs(local.sin_port)) found = text.substr(0, tab);
    }
    if (pipe != nullptr) pclose(pipe);
    // Stays empty when the command could not be started or no row matched; the caller asserts on
    // that.
    return found;
}

TEST(TcpConnection, ClosedByTheBroker)
{
    Loop loop;
    Recorder recorder(loop);
    AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_BROKER_PORT));
    AMQP::TcpChannel first(&connection), second(&connection);
    std::vector<std::string> errors;
    first.onError([&](const char *message) { errors.push_back(message); });
    second.onError([&](const char *message) { errors.push_back(message); });
    ASSERT_TRUE(loop.runUntil([&] { return first.ready() && second.ready(); }, 20)) << recorder.joined();

    std::string name = brokerName("default", connection.fileno());
    ASSERT_FALSE(name.empty());
    // The reason given here comes back inside the error text that the client reports.
    ASSERT_EQ(0, ctl("default", "close_connection '" + name + "' 'closed by the test'"));
    EXPECT_TRUE(loop.runOut(30));
    const std::string forced = "CONNECTION_FORCED - closed by the test";
    // Both channels fail with the broker's text, once each, and the connection reports it once as
    // its own error.
    EXPECT_EQ((std::vector<std::string>{forced, forced}), errors);
    EXPECT_EQ(
        (Events{"attached", "connected", "properties", "negotiate:60", "ready", "error:" + forced, "lost", "detached"}),
        recorder.events)
        << recorder.joined();
}

// A connection deleted inside one of its callbacks: nothing touches it afterwards, and the
// handler holds nothing of it.
TEST(TcpConnection, DestroyedInsideEachCallback)
{
    enum Drive
    {
        none,
        orderly,
        immediate,
        refused
    };
    struct Case
    {
        // The event's name without its detail: "negotiate" stands for "negotiate:60", "error" for
        // any error text.
        std::string event;
        std::string login;
        Drive drive; // what the test does once the connection is ready, or a port that refuses
    } cases[] = {
        {"connected", "", none},
        {"properties", "", none},
        {"negotiate", "", none},
        {"ready", "", none},
        {"closed", "", orderly},
        {"lost", "", orderly},
        {"detached", "", orderly},
        {"error", "", immediate},
        {"lost", "", immediate},
        {"detached", "", immediate},
        {"error", otherLogin("wrong"), none},
        {"lost", otherLogin("wrong"), none},
        {"detached", otherLogin("wrong"), none},
        {"error", "", refused},
        {"detached", "", refused},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.event + " " + c.login + " " + std::to_string(c.drive));
        Loop loop;
        Recorder recorder(loop);
        std::unique_ptr<AMQP::TcpConnection> connection;
        // Points at the unique_ptr and not at the connection, which does not exist yet; the
        // recorder empties it when the event named in destroyOn arrives.
        recorder.owner = &connection;
        recorder.destroyOn = c.event;
        int port = c.drive == refused ? closedPort() : HOLDVANE_TEST_BROKER_PORT;
        connection = std::make_unique<AMQP::TcpConnection>(&recorder, address(port, c.login));
        auto channel = std::make_unique<AMQP::TcpChannel>(connection.get());
        // Queued before the connection is ready, so the channel has an operation outstanding and
        // outlives the connection destroyed in the callback.
        channel->declareQueue("", AMQP::exclusive);
        if (c.drive == orderly || c.drive == immediate)
        {
            ASSERT_TRUE(loop.runUntil([&] { return recorder.has("ready"); }, 20)) << recorder.joined();
            // The connection may be destroyed from here on, so the checks below look at the
            // pointer and never through it.
            connection->close(c.drive == immediate);
        }
        EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
        EXPECT_EQ(nullptr, connection.get()) << recorder.joined();
        // nothing came after the destroying event but, when the connection had not ended, the
        // destructor's onDetached
        EXPECT_EQ(1u, recorder.count("detached")) << recorder.joined();
        // Keeps the index below in range, which reaches back two places from the end.
        ASSERT_GE(recorder.events.size(), 2u);
        // When destroyed in "ready" the list ends with "ready", "detached", so the event is second
        // from the end; when destroyed in "detached" it is the last one.
        const std::string &last = recorder.events[recorder.events.size() - (c.event == "detached" ? 1 : 2)];
        // Cuts "negotiate:60" to "negotiate"; a name without a colon is kept whole, since find
        // then returns npos.
        EXPECT_EQ(c.event, last.substr(0, last.find(':'))) << recorder.joined();
    }
}

// close(true) from a callback that runs inside the state's own reading: the state is retired
// after its reading returned, and the end is reported once.
TEST(TcpConnection, ImmediateCloseFromInsideACallback)
{
    for (const char *event : {"ready", "negotiate"})
    {
        Loop loop;
        Recorder recorder(loop);
        AMQP::TcpConnection connection(&recorder, address(HOLDVANE_TEST_BROKER_PORT));
        recorder.hook = [&](AMQP::TcpConnection *c, const std::string &e) {
            // rfind with position 0 tests for a prefix, so "negotiate" matches "negotiate:60".
            if (e.rfind(event, 0) == 0) c->close(true);
        };
        EXPECT_TRUE(loop.runOut(20));
        EXPECT_EQ(1u, recorder.count(Premature)) << recorder.joined();
        EXPECT_EQ(1u, recorder.count("lost")) << recorder.joined();
        EXPECT_EQ("detached", recorder.events.back()) << recorder.joined();
        EXPECT_EQ(1u, recorder.count("detached")) << recorder.joined();
        // The connection object outlives its end here, unlike in the test below.
        EXPECT_TRUE(connection.closed());
    }
}

} // namespace

namespace
{

// close(true) and then the connection's destruction inside one callback of the state's reading:
// the retired state goes with the connection, before anything it points to.
TEST(TcpConnection, ImmediateCloseThenDestroyedInsideACallback)
{
    Loop loop;
    Recorder recorder(loop);
    std::unique_ptr<AMQP::TcpConnection> connection =
        std::make_unique<AMQP::TcpConnection>(&recorder, address(HOLDVANE_TEST_BROKER_PORT));
    recorder.owner = &connection;
    recorder.hook = [&](AMQP::TcpConnection *c, const std::string &event) {
        if (event != "ready") return;
        // The order matters: after the reset c points to a destroyed object, so the close has to
        // come first.
        c->close(true);
        connection.reset();
    };
    EXPECT_TRUE(loop.runOut(20)) << recorder.joined();
    EXPECT_EQ(nullptr, connection.get());
    // No "lost", unlike a plain close(true): the connection is gone before that report, and
    // "detached" comes from its destructor.
    EXPECT_EQ((Events{"attached", "connected", "properties", "negotiate:60", "ready", Premature, "detached"}),
              recorder.events)
        << recorder.joined();
}

} // namespace
