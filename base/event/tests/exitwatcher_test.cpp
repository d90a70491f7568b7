/*
 * Drives an ExitWatcher with real signals on the process-wide main loop and compares what its
 * handler was told. Timer helpers raise the signals from inside the loop, a Recorder collects the
 * reports, and the helpers then stop their own watchers. ev_run with flags 0 returns by itself
 * once no active watcher holds the loop, so its return is part of what is checked. The tests share
 * the one loop, so a reference left over by one case would carry into the next.
 */
#include "base/event/exitwatcher.h"
#include "base/event/mainloop.h"
#include "base/event/signalwatcher.h"
#include "base/event/timerwatcher.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

using Report = std::pair<int, unsigned long>;
using Reports = std::vector<Report>;

// Records what reaches the exit handler, through the default of the watcher form.
class Recorder : public ExitHandler
{
public:
    Reports reports;
    std::vector<ExitWatcher *> watchers;
    // When set, points to the test's owning pointer, which the first report resets; null leaves
    // the watcher alone.
    std::unique_ptr<ExitWatcher> *destroyOnExit = nullptr;

private:
    void onExit(ExitWatcher *watcher, int signum, unsigned long count) override
    {
        watchers.push_back(watcher);
        // The qualified call runs the base form, which passes the report on to the two-argument
        // override below; without it reports would stay empty.
        ExitHandler::onExit(watcher, signum, count);
        // Comes last because it destroys the watcher whose callback is still running; the recorder
        // itself lives on.
        if (destroyOnExit != nullptr) destroyOnExit->reset();
    }
    void onExit(int signum, unsigned long count) override { reports.emplace_back(signum, count); }
};

// Raises one signal per tick, each only once the one before has been delivered (seen by a watcher
// of its own on the same signals), and stops when all were delivered.
class Raiser : public TimerHandler, public SignalHandler
{
public:
    Raiser(struct ev_loop *loop, std::vector<int> signals)
        : _signals(std::move(signals)),
          _ticker(loop, this, 0.001, 0.001), _observers{
                                                 {this, SIGTERM}, {this, SIGPIPE}, {this, SIGINT}, {this, SIGHUP}}
    {
        // A signal outside the four observed ones would never be counted as delivered, and the
        // raiser would then wait without end.
        for (SignalWatcher &observer : _observers) observer.start(loop);
    }

    size_t delivered() const { return _delivered; }

private:
    // For {SIGTERM, SIGTERM} the first tick raises one, and further ticks return while delivered
    // is 0 and raised is 1. After delivery the second is raised, and once both counts are 2 the
    // next tick stops everything. The waiting matters because libev merges equal signals that are
    // still pending into one callback.
    void onExpired() override
    {
        if (_delivered < _raised) return;
        if (_raised == _signals.size()) return stop();
        raise(_signals[_raised++]);
    }
    void onSignal(int) override { ++_delivered; }

    void stop()
    {
        // The ticker and the observers each hold the loop, so ev_run could not return while one of
        // them is active.
        _ticker.stop();
        for (SignalWatcher &observer : _observers) observer.stop();
    }

    std::vector<int> _signals;
    // Signals raised so far, and so also the index of the next one.
    size_t _raised = 0;
    size_t _delivered = 0;
    TimerWatcher _ticker;
    SignalWatcher _observers[4];
};

TEST(ExitWatcher, CountsConsecutiveRepeatsAndSwallowsSigpipe)
{
    struct Case
    {
        const char *name;
        std::vector<int> signals;
        Reports reports;
    };
    // A different signal starts the count at 1 again, but SIGPIPE is not reported and does not
    // interrupt a run: TERM, PIPE, TERM gives counts 1 and 2.
    const Case cases[] = {
        {"term twice", {SIGTERM, SIGTERM}, {{SIGTERM, 1}, {SIGTERM, 2}}},
        {"alternating", {SIGINT, SIGTERM, SIGINT}, {{SIGINT, 1}, {SIGTERM, 1}, {SIGINT, 1}}},
        {"hup three times then int twice",
         {SIGHUP, SIGHUP, SIGHUP, SIGINT, SIGINT},
         {{SIGHUP, 1}, {SIGHUP, 2}, {SIGHUP, 3}, {SIGINT, 1}, {SIGINT, 2}}},
        {"sigpipe between repeats", {SIGTERM, SIGPIPE, SIGTERM}, {{SIGTERM, 1}, {SIGTERM, 2}}},
        {"sigpipe only", {SIGPIPE, SIGPIPE}, {}},
    };
    struct ev_loop *loop = MainLoop::instance()->loop();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ExitWatcher watcher(MainLoop::instance(), &recorder);
        Raiser raiser(loop, c.signals);
        Testing::Watchdog watchdog(loop, 10.);

        ev_run(loop, 0);

        ASSERT_FALSE(watchdog.fired()) << "the main loop is off balance; later cases would only wait";
        // Shows that the raised signals did arrive, so that a missing report, as for SIGPIPE, is
        // not just a signal that never came.
        EXPECT_EQ(raiser.delivered(), c.signals.size());
        EXPECT_EQ(recorder.reports, c.reports);
        // One entry per report, each the address of this watcher; the list is empty when only
        // SIGPIPE was raised.
        EXPECT_EQ(recorder.watchers, std::vector<ExitWatcher *>(c.reports.size(), &watcher));
    }
}

// Writes into a pipe whose reader has gone, which raises SIGPIPE in this thread.
class BrokenPipe : public TimerHandler, public SignalHandler
{
public:
    explicit BrokenPipe(struct ev_loop *loop) : _timer(loop, this, 0., 0.001), _observer(this, SIGPIPE)
    {
        _observer.start(loop);
    }

    // 0 means not written yet; the failed write leaves -1, which keeps later ticks from writing
    // again.
    int result = 0;
    int error = 0;
    bool delivered = false;

private:
    // The first tick writes, later ones wait for the observer to see SIGPIPE, and the one after
    // that stops both watchers so that the loop can end.
    void onExpired() override
    {
        if (delivered)
        {
            _timer.stop();
            _observer.stop();
            return;
        }
        if (result != 0) return;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // With the only read end closed, the write below fails with EPIPE and raises SIGPIPE.
        close(fds[0]);
        result = static_cast<int>(write(fds[1], "x", 1));
        // Saved before close(), which may overwrite errno.
        error = errno;
        close(fds[1]);
    }
    void onSignal(int) override { delivered = true; }

    TimerWatcher _timer;
    SignalWatcher _observer;
};

TEST(ExitWatcher, WritingToAClosedPipeDoesNotEndTheProcess)
{
    struct ev_loop *loop = MainLoop::instance()->loop();
    Recorder recorder;
    ExitWatcher watcher(MainLoop::instance(), &recorder);
    BrokenPipe writer(loop);
    Testing::Watchdog watchdog(loop, 10.);

    ev_run(loop, 0);

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(writer.result, -1);
    EXPECT_EQ(writer.error, EPIPE);
    EXPECT_TRUE(writer.delivered);
    EXPECT_EQ(recorder.reports, Reports{});
}

TEST(ExitWatcher, AloneDoesNotKeepTheLoopRunning)
{
    struct ev_loop *loop = MainLoop::instance()->loop();
    Recorder recorder;
    ExitWatcher watcher(MainLoop::instance(), &recorder);
    Testing::Watchdog watchdog(loop, 10.);
    // 0 means that no active watcher holds the loop any more, although the exit watcher has not
    // been stopped.
    EXPECT_EQ(ev_run(loop, 0), 0);
    EXPECT_FALSE(watchdog.fired());
}

// Ticks until it has done its job: raises SIGTERM and waits for its report when the exit watcher
// should be running, else stops at once. The loop must then end by itself, which it does only
// when the exit watcher holds no reference on it, neither too many nor too few.
class Probe : public TimerHandler
{
public:
    Probe(struct ev_loop *loop, Recorder *recorder, bool running)
        : _recorder(recorder), _running(running), _timer(loop, this, 0.001, 0.001)
    {}

private:
    void onExpired() override
    {
        if (!_running || !_recorder->reports.empty()) return _timer.stop();
        // Raised only when the exit watcher should be running, since an uncaught SIGTERM ends the
        // process. The flag keeps ticks that come before the report from raising it again, which
        // would add a second report.
        if (!_raised) raise(SIGTERM);
        _raised = true;
    }

    Recorder *_recorder;
    bool _running;
    bool _raised = false;
    TimerWatcher _timer;
};

TEST(ExitWatcher, StartAndStopKeepTheReferenceCount)
{
    enum Op
    {
        Start,
        Stop
    };
    struct Case
    {
        const char *name;
        std::vector<Op> ops; // after the constructor, which starts
        bool running;
    };
    // Repeated starts and stops must not shift the loop's reference count. In "started again" the
    // watcher is already running from its constructor, so the extra start must change nothing; in
    // "stopped twice" the same holds for the second stop.
    const Case cases[] = {
        {"constructed", {}, true},
        {"started again", {Start}, true},
        {"started three times", {Start, Start}, true},
        {"stopped", {Stop}, false},
        {"stopped twice", {Stop, Stop}, false},
        {"started again then stopped", {Start, Stop}, false},
        {"stopped then started", {Stop, Start}, true},
        {"restarted twice then stopped", {Stop, Start, Start, Stop}, false},
    };
    struct ev_loop *loop = MainLoop::instance()->loop();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Outlives the inner block, because the second probe below is given it too.
        Recorder recorder;
        {
            ExitWatcher watcher(MainLoop::instance(), &recorder);
            for (Op op : c.ops)
            {
                if (op == Start) watcher.start(MainLoop::instance());
                if (op == Stop) watcher.stop();
            }
            Probe probe(loop, &recorder, c.running);
            Testing::Watchdog watchdog(loop, 10.);

            ev_run(loop, 0);

            ASSERT_FALSE(watchdog.fired()) << "the main loop is off balance; later cases would only wait";
            Reports expected;
            // The count is 1 even after several starts, as the probe raises a single SIGTERM.
            if (c.running) expected.emplace_back(SIGTERM, 1);
            EXPECT_EQ(recorder.reports, expected);
        }

        // after the destructor the loop has its references as before: it ends with its last timer
        Probe after(loop, &recorder, false);
        Testing::Watchdog watchdog(loop, 10.);
        // This probe stops at its first tick, so only a wrong reference count could keep the loop
        // going.
        ev_run(loop, 0);
        ASSERT_FALSE(watchdog.fired()) << "the main loop is off balance; later cases would only wait";
    }
}

TEST(ExitWatcher, MayBeDestroyedInsideItsCallback)
{
    struct ev_loop *loop = MainLoop::instance()->loop();
    Recorder recorder;
    auto watcher = std::make_unique<ExitWatcher>(MainLoop::instance(), &recorder);
    // Makes the report itself destroy the watcher, from within the callback that delivers it.
    recorder.destroyOnExit = &watcher;
    // Sees the recorded report on a later tick and stops its timer, which lets the loop end
    // although the watcher is already gone.
    Probe probe(loop, &recorder, true);
    Testing::Watchdog watchdog(loop, 10.);

    ev_run(loop, 0);

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(watcher, nullptr);
    EXPECT_EQ(recorder.reports, (Reports{{SIGTERM, 1}}));
}

} // namespace
} // namespace Event
} // namespace Kestrow
