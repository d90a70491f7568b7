#pragma once
// The reviver thread: a libev loop of its own with the Publisher's connection, which every
// second, and whenever the publisher has room again, takes due records out of the store and
// publishes them. Made, stopped and destroyed on the main thread; the rest runs on the
// reviver thread. The two threads meet only through the two sync watchers and atomics.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>
#include "base/event/synchandler.h"
#include "base/event/syncwatcher.h"
#include "base/event/threadloop.h"
#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "service/publisher.h"
#include "service/settler.h"
#include "service/storage.h"

class Options;

namespace Kestrow
{
namespace Event
{
class MainLoop;
}
} // namespace Kestrow

class Reviver : public Kestrow::Event::SyncHandler, public Publisher::Parent, public Kestrow::Event::TimerHandler
{
public:
    // Told on the main thread.
    class Parent
    {
    public:
        // count records were republished since the last report.
        virtual void onRevived(Reviver *reviver, unsigned long count) = 0;
        // After stop: the reviver thread has ended; nothing it published is in flight any more.
        virtual void onFinished(Reviver *reviver) = 0;

    protected:
        ~Parent() = default;
    };

    // Starts the thread, named "reviver", over a copy of storage. Throws the runtime errors of
    // the publisher, of the storage copy ("failed to copy storage") and of the thread's start.
    Reviver(Kestrow::Event::MainLoop *loop, const Options &options, const Storage &storage, Parent *parent);
    Reviver(const Reviver &) = delete;
    Reviver &operator=(const Reviver &) = delete;
    // Stops the thread when stop has not, and joins it.
    virtual ~Reviver();

    // Asks the thread to end in order: the publisher waits (bounded) for its confirmations,
    // the store is settled, then the parent hears onFinished.
    void stop();

    // Publishes made so far; any thread.
    uint64_t published() const { return _publisher.published(); }

    // Keys of the records the reviver still had out when the thread ended: publishes unconfirmed (the broker
    // may have them, or may get them yet) and confirmed ones whose removal failed. They stay stored, and no
    // dump of this process may hand them out; main thread, after onFinished.
    const std::vector<std::string> &held() const { return _heldKeys; }

private:
    void run();

    void onSynchronize(Kestrow::Event::SyncWatcher *watcher) override;
    void onSynchronize() override {}
    void onReady(Publisher *publisher, unsigned long capacity) override;
    void onExpired() override;

    // starts the one-shot timer for the pass of the given epoch second
    void arm(double second);

    // one pass: settle what the broker answered (see settle), then publish up to max due records
    void pass(uint64_t max, bool always = false);
    // takes back a removal that has run, notes what the broker answered since (always: also when
    // nothing is new, so that an engine that settles in one step tries a failed removal again),
    // and hands the confirmed records to the settler when it is free
    void settle(bool always = false);
    void collect();

    Kestrow::Event::ThreadLoop _loop;
    Kestrow::Event::SyncWatcher _stop;
    Kestrow::Event::SyncWatcher _report;
    std::thread _thread;
    Publisher _publisher;
    Storage _storage;
    Settler _settler;
    Kestrow::Event::TimerWatcher _timer;
    double _second = 0; // the epoch second whose pass the timer waits for
    Parent *_parent;    // not owned
    uint64_t _reported = 0;
    std::atomic<bool> _finished{false};
    bool _stopRequested = false; // main thread
    std::vector<std::string> _confirmed;
    std::vector<std::string> _released;
    std::vector<std::string> _heldKeys; // written by the thread before it ends
};
