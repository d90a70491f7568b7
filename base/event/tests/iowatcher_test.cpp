/*
 * Checks which handler calls an IoWatcher makes for a descriptor's readiness, in which order, and
 * on which loop. A Recorder owns the watcher and writes each call to a log held by the test, so
 * the log can be read even after the recorder deleted itself. Socket pairs supply the readiness: a
 * fresh end is writable at once and becomes readable when the other end sends a byte. One test
 * bypasses the loop and hands event bits straight to the handler.
 */
#include "base/event/iowatcher.h"
#include "base/event/threadloop.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

// A connected pair of local stream sockets.
struct SocketPair
{
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair()
    {
        // The descriptors stay -1 when socketpair() failed, and are then skipped.
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // makes fds[0] readable
    void send() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

// The callback, if any, in which a Recorder deletes itself; such a recorder must come from new.
enum class Destroy
{
    Never,
    InWritable,
    InReadable
};

// Logs its callbacks into a log that outlives it, and may delete itself in one of them.
class Recorder : public IoHandler
{
public:
    // The watcher is the first member and starts before _log and _destroy are set. This works
    // because callbacks come only while the loop runs, after construction. A null loop leaves the
    // watcher stopped.
    Recorder(struct ev_loop *loop, int fd, int events, std::vector<std::string> *log, Destroy destroy = Destroy::Never)
        : watcher(loop, this, fd, events), _fd(fd), _log(log), _destroy(destroy)
    {}

    IoWatcher watcher;

private:
    void onReadable(int fd) override
    {
        _log->push_back(fd == _fd ? "readable" : "readable on a wrong descriptor");
        // Must be the last step, as no member may be touched afterwards.
        if (_destroy == Destroy::InReadable) delete this;
    }
    void onWritable(int fd) override
    {
        _log->push_back(fd == _fd ? "writable" : "writable on a wrong descriptor");
        if (_destroy == Destroy::InWritable) delete this;
    }

    int _fd;
    std::vector<std::string> *_log;
    Destroy _destroy;
};

using Log = std::vector<std::string>;

TEST(IoWatcher, ReportsReadinessWritableFirst)
{
    struct Case
    {
        const char *name;
        int events;
        // Whether a byte waits on the watched end, making it readable.
        bool data;
        Destroy destroy;
        Log log;
    };
    // With both events ready, writable comes first. If the recorder deletes itself there, the log
    // must end at "writable", since a readable call would reach a freed object.
    const Case cases[] = {
        {"readable", EV_READ, true, Destroy::Never, {"readable"}},
        {"writable", EV_WRITE, false, Destroy::Never, {"writable"}},
        {"both", EV_READ | EV_WRITE, true, Destroy::Never, {"writable", "readable"}},
        {"both watched, only writable", EV_READ | EV_WRITE, false, Destroy::Never, {"writable"}},
        {"destroyed while writing", EV_READ | EV_WRITE, true, Destroy::InWritable, {"writable"}},
        {"destroyed while reading", EV_READ | EV_WRITE, true, Destroy::InReadable, {"writable", "readable"}},
        {"destroyed on a single event", EV_READ, true, Destroy::InReadable, {"readable"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadLoop loop;
        // Declared before the recorder is made and closed after it is deleted, so the watcher does
        // not outlast its descriptor.
        SocketPair pair;
        if (c.data) pair.send();
        Log log;
        auto *recorder = new Recorder(loop.loop(), pair.fds[0], c.events, &log, c.destroy);
        Testing::Watchdog watchdog(loop.loop(), 5.);

        // one iteration: one dispatch of whatever is ready
        ev_run(loop.loop(), EVRUN_ONCE);

        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(log, c.log);
        // In the other cases the recorder has already deleted itself during the run, and a second
        // delete would free it twice.
        if (c.destroy == Destroy::Never) delete recorder;
    }
}

TEST(IoHandler, DispatchesEventBits)
{
    struct Case
    {
        int events;
        Destroy destroy;
        Log log;
    };
    const Case cases[] = {
        {0, Destroy::Never, {}},
        {EV_READ, Destroy::Never, {"readable"}},
        {EV_WRITE, Destroy::Never, {"writable"}},
        {EV_READ | EV_WRITE, Destroy::Never, {"writable", "readable"}},
        {EV_READ | EV_WRITE, Destroy::InWritable, {"writable"}},
        {EV_READ | EV_WRITE, Destroy::InReadable, {"writable", "readable"}},
        // bits other than read and write take the guarded path
        {EV_TIMER, Destroy::Never, {}},
        {EV_READ | EV_TIMER, Destroy::InReadable, {"readable"}},
        {EV_WRITE | EV_TIMER, Destroy::InWritable, {"writable"}},
        {EV_READ | EV_WRITE | EV_TIMER, Destroy::InWritable, {"writable"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.events);
        Log log;
        // Without a loop the watcher stays stopped, so 7 is only a number to compare and need not
        // be an open descriptor.
        auto *recorder = new Recorder(nullptr, 7, EV_READ, &log, c.destroy);
        IoHandler *handler = recorder;
        handler->onActive(7, c.events);
        EXPECT_EQ(log, c.log);
        // The recorder is gone only if the bit for its chosen callback was among the events:
        // EV_READ | EV_TIMER with InReadable deletes it, EV_TIMER alone would not.
        bool destroyed = (c.destroy == Destroy::InWritable && (c.events & EV_WRITE)) ||
                         (c.destroy == Destroy::InReadable && (c.events & EV_READ));
        if (!destroyed) delete recorder;
    }
}

TEST(IoWatcher, SetChangesTheEventsWatched)
{
    ThreadLoop loop;
    SocketPair pair;
    Log log;
    Testing::Watchdog watchdog(loop.loop(), 5.);

    // nothing to read: only the switch to write interest makes it fire
    Recorder running(loop.loop(), pair.fds[0], EV_READ, &log);
    running.watcher.set(EV_WRITE);
    ev_run(loop.loop(), EVRUN_ONCE);
    EXPECT_EQ(log, Log{"writable"});
    // The socket stays writable, so a watcher left running would add entries to the log of the
    // second half.
    running.watcher.stop();

    // a stopped watcher takes the bits and stays stopped until started
    log.clear();
    Recorder stopped(nullptr, pair.fds[0], EV_READ, &log);
    stopped.watcher.set(EV_WRITE);
    // 0 means that no active watcher holds the loop: set() did not start the stopped one.
    EXPECT_EQ(ev_run(loop.loop(), EVRUN_NOWAIT), 0);
    EXPECT_EQ(log, Log{});
    stopped.watcher.start(loop.loop());
    ev_run(loop.loop(), EVRUN_ONCE);
    EXPECT_EQ(log, Log{"writable"});
    EXPECT_FALSE(watchdog.fired());
}

TEST(IoWatcher, StartOnAnotherLoopMovesIt)
{
    // Both loops and the sockets are declared before the recorder, so its watcher is destroyed
    // while they still exist.
    ThreadLoop first;
    ThreadLoop second;
    SocketPair pair;
    Log log;
    Recorder recorder(first.loop(), pair.fds[0], EV_WRITE, &log);

    recorder.watcher.start(second.loop());
    // The first loop has nothing left to wait for, which shows that start() took the watcher off
    // it.
    EXPECT_EQ(ev_run(first.loop(), EVRUN_NOWAIT), 0);
    EXPECT_EQ(log, Log{});
    ev_run(second.loop(), EVRUN_ONCE);
    EXPECT_EQ(log, Log{"writable"});
}

} // namespace
} // namespace Event
} // namespace Kestrow
