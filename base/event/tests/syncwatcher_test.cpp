/*
 * Checks that a SyncWatcher carries wake-ups from one thread to the loop of another, and what
 * becomes of them around stop and start. Handlers run on the thread inside ev_run, while
 * synchronize() is called from the test's thread, a sender thread or another handler. A run ends
 * either through ev_break or when the last watcher holding the loop is stopped. Plain fields
 * shared between threads are set before the worker starts and read after join(); what is shared in
 * between is atomic.
 */
#include "base/event/syncwatcher.h"
#include "base/event/threadloop.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

// Counts wake-ups and remembers the thread they ran on; breaks the given loop on each.
class Recorder : public SyncHandler
{
public:
    // With a null loop the recorder only counts and leaves the run to end by other means.
    explicit Recorder(struct ev_loop *breaks = nullptr) : _breaks(breaks) {}

    std::atomic<int> calls{0};
    std::thread::id thread;
    SyncWatcher *watcher = nullptr;

private:
    void onSynchronize() override { ADD_FAILURE() << "the watcher form must be called"; }
    // Overrides the watcher form without forwarding, so the plain form above is reached only if
    // the watcher calls the wrong one.
    void onSynchronize(SyncWatcher *w) override
    {
        watcher = w;
        thread = std::this_thread::get_id();
        ++calls;
        // The watcher stays active and holds the loop, so ev_run would not return without this.
        if (_breaks != nullptr) ev_break(_breaks, EVBREAK_ALL);
    }

    struct ev_loop *_breaks;
};

TEST(SyncWatcher, WakesAThreadLoopFromAnotherThread)
{
    ThreadLoop loop;
    Recorder recorder(loop.loop());
    // made on this thread before the worker runs the loop
    SyncWatcher watcher(loop.loop(), &recorder);
    Testing::Watchdog watchdog(loop.loop(), 10.);

    std::thread worker([&] { ev_run(loop.loop(), 0); });
    // Taken before join(), after which the thread object no longer has an id.
    std::thread::id workerId = worker.get_id();
    // May come before the worker has entered ev_run; the wake-up then stays pending and is handled
    // once the loop runs.
    watcher.synchronize();
    worker.join();

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.watcher, &watcher);
    EXPECT_EQ(recorder.thread, workerId);
}

// Two loops on two threads that wake each other in turn, then stop, like a worker thread and the
// main thread do.
class Player : public SyncHandler
{
public:
    explicit Player(struct ev_loop *loop) : watcher(loop, this) {}
    SyncWatcher watcher;
    Player *other = nullptr;
    std::atomic<bool> *finished = nullptr;
    int rounds = 0;
    int limit = 0; // 0: only answers

private:
    // The leader has a limit of 100, the follower 0. The test wakes the follower, which answers
    // the leader, and so on in turn. On its 100th round the leader sets finished and wakes the
    // follower a last time. The follower thus gets 1 + 100 = 101 wake-ups and stops on the last.
    void onSynchronize() override
    {
        ++rounds;
        if (limit == 0)
        {
            // stopping its only watcher ends the loop on this thread
            if (finished->load()) return watcher.stop();
            return other->watcher.synchronize();
        }
        if (rounds == limit)
        {
            // Set before the wake-up, so the follower finds it true when called. Otherwise it
            // would answer a stopped leader and its own loop would go on waiting.
            finished->store(true);
            other->watcher.synchronize();
            return watcher.stop();
        }
        other->watcher.synchronize();
    }
};

TEST(SyncWatcher, TwoLoopsWakeEachOtherAcrossThreads)
{
    ThreadLoop mine;
    ThreadLoop theirs;
    std::atomic<bool> finished{false};
    Player leader(mine.loop());
    Player follower(theirs.loop());
    leader.other = &follower;
    follower.other = &leader;
    leader.finished = follower.finished = &finished;
    leader.limit = 100;
    Testing::Watchdog mineDog(mine.loop(), 20.);
    Testing::Watchdog theirDog(theirs.loop(), 20.);

    std::thread worker([&] { ev_run(theirs.loop(), 0); });
    // The opening wake-up; without it both loops would wait for each other.
    follower.watcher.synchronize();
    ev_run(mine.loop(), 0);
    worker.join();

    EXPECT_FALSE(mineDog.fired());
    EXPECT_FALSE(theirDog.fired());
    EXPECT_EQ(leader.rounds, 100);
    EXPECT_EQ(follower.rounds, 101);
}

TEST(SyncWatcher, WakeUpsBeforeTheLoopRunsGiveOneCall)
{
    enum Op
    {
        Send,
        Stop,
        Start
    };
    struct Case
    {
        const char *name;
        std::vector<Op> ops;
        int calls;
    };
    // Wake-ups sent before the loop runs merge into one call, so three sends count 1. One sent to
    // a stopped watcher is lost, and a stop also drops one already pending. Starting a running
    // watcher does not double the calls.
    const Case cases[] = {
        {"none", {}, 0},
        {"one", {Send}, 1},
        {"coalesced", {Send, Send, Send}, 1},
        {"after stop", {Stop, Send}, 0},
        {"stopped twice", {Stop, Stop, Send}, 0},
        {"sent then stopped", {Send, Stop}, 0},
        {"started again", {Stop, Start, Send}, 1},
        {"started while running", {Start, Send, Send}, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadLoop loop;
        Recorder recorder;
        SyncWatcher watcher(loop.loop(), &recorder);
        for (Op op : c.ops)
        {
            if (op == Send) watcher.synchronize();
            if (op == Stop) watcher.stop();
            if (op == Start) watcher.start(loop.loop());
        }
        // One pass is enough to deliver the call; the further ones would show a second call if
        // wake-ups were not merged.
        for (int i = 0; i < 3; ++i) ev_run(loop.loop(), EVRUN_NOWAIT);
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

TEST(SyncWatcher, MadeWithoutLoopIgnoresWakeUps)
{
    ThreadLoop loop;
    Recorder recorder;
    SyncWatcher watcher(nullptr, &recorder);
    // Without a loop this wake-up is dropped, not kept for later: the count is still 0 after
    // start() and a pass of the loop.
    watcher.synchronize();
    watcher.start(loop.loop());
    ev_run(loop.loop(), EVRUN_NOWAIT);
    EXPECT_EQ(recorder.calls, 0);
    watcher.synchronize();
    ev_run(loop.loop(), EVRUN_NOWAIT);
    EXPECT_EQ(recorder.calls, 1);
}

// Stops its watcher on the loop's thread while another thread keeps waking it.
class Stopper : public SyncHandler
{
public:
    explicit Stopper(struct ev_loop *loop) : watcher(loop, this) {}
    SyncWatcher watcher;
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};

private:
    void onSynchronize() override
    {
        // Calls 1 to 19 return here; the 20th stops the watcher, so the count must stay at exactly
        // 20.
        if (++calls < 20) return;
        watcher.stop();
        // Set only after stop(), so the sends that the sender counts from then on all meet a
        // stopped watcher.
        stopped = true;
    }
};

TEST(SyncWatcher, SynchronizeRacesStopSafely)
{
    ThreadLoop loop;
    Stopper stopper(loop.loop());
    Testing::Watchdog watchdog(loop.loop(), 20.);

    std::thread sender([&] {
        // keeps sending through the stop and a while after it
        int after = 0;
        while (after < 10000)
        {
            stopper.watcher.synchronize();
            // Until the stop is seen the sender yields between sends; afterwards it makes about
            // 10000 more without pause.
            if (stopper.stopped)
                ++after;
            else
                std::this_thread::yield();
        }
    });
    // Returns once the handler has stopped the watcher that held the loop.
    ev_run(loop.loop(), 0);
    // The sender uses the watcher until it ends, so it must be joined before the stopper and the
    // loop are destroyed.
    sender.join();

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(stopper.calls, 20);
    // One more pass shows that the late sends left no call pending.
    ev_run(loop.loop(), EVRUN_NOWAIT);
    EXPECT_EQ(stopper.calls, 20);
}

} // namespace
} // namespace Event
} // namespace Kestrow
