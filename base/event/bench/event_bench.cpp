// Cost of one event through the watcher layer: a timer expiry, the guarded I/O dispatch of a
// mixed event, and a wake-up round trip between two threads.
#include "base/event/iohandler.h"
#include "base/event/syncwatcher.h"
#include "base/event/threadloop.h"
#include "base/event/timerwatcher.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{

using namespace Kestrow::Event;

class Rearm : public TimerHandler
{
public:
    // The timer gets the parameter, not _loop, because members are initialised in declaration
    // order and _loop comes after it.
    explicit Rearm(struct ev_loop *loop) : timer(loop, this, 0., 0.), _loop(loop) {}
    TimerWatcher timer;
    long expiries = 0;

private:
    void onExpired() override
    {
        ++expiries;
        // Leaves a timer pending for the next ev_run, which would otherwise find nothing to wait
        // for.
        timer.start(_loop);
    }
    struct ev_loop *_loop;
};

void BM_TimerExpiry(benchmark::State &state)
{
    ThreadLoop loop;
    Rearm rearm(loop.loop());
    for (auto _ : state) ev_run(loop.loop(), EVRUN_ONCE);
    benchmark::DoNotOptimize(rearm.expiries);
    state.SetItemsProcessed(rearm.expiries);
}
BENCHMARK(BM_TimerExpiry);

class Both : public IoHandler
{
public:
    long calls = 0;

private:
    void onReadable(int) override { ++calls; }
    void onWritable(int) override { ++calls; }
};

void BM_MixedIoDispatch(benchmark::State &state)
{
    Both handler;
    IoHandler *base = &handler;
    // Both bits together miss the single-event shortcuts in onActive, so the Monitor path is
    // measured. The descriptor is only passed along, and each dispatch adds 2 to calls.
    for (auto _ : state) base->onActive(3, EV_READ | EV_WRITE);
    benchmark::DoNotOptimize(handler.calls);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixedIoDispatch);

// Answers every wake-up of its own loop by waking the other side.
class Echo : public SyncHandler
{
public:
    explicit Echo(struct ev_loop *loop) : watcher(loop, this) {}
    SyncWatcher watcher;
    SyncWatcher *peer = nullptr;
    // Written by the benchmark thread and read on the worker's loop.
    std::atomic<bool> done{false};

private:
    void onSynchronize() override
    {
        // Stopping the only watcher on this loop lets ev_run return, so the worker can be joined.
        if (done) return watcher.stop();
        peer->synchronize();
    }
};

class Counter : public SyncHandler
{
public:
    explicit Counter(struct ev_loop *loop) : watcher(loop, this) {}
    SyncWatcher watcher;
    long answers = 0;

private:
    void onSynchronize() override { ++answers; }
};

void BM_SyncRoundTrip(benchmark::State &state)
{
    ThreadLoop mine;
    ThreadLoop theirs;
    Counter counter(mine.loop());
    Echo echo(theirs.loop());
    echo.peer = &counter.watcher;
    std::thread worker([&] { ev_run(theirs.loop(), 0); });
    for (auto _ : state)
    {
        // A plain long is enough, as answers changes only inside ev_run on this same thread. The
        // wait repeats because one pass may end without an answer.
        long before = counter.answers;
        echo.watcher.synchronize();
        while (counter.answers == before) ev_run(mine.loop(), EVRUN_ONCE);
    }
    // Must precede the wake-up: in the other order Echo could answer with done still false, and
    // join would wait forever.
    echo.done = true;
    echo.watcher.synchronize();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}
// The round trip is partly spent waiting for the other thread, which this thread's CPU time would
// not show.
BENCHMARK(BM_SyncRoundTrip)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
