#pragma once
// Runs the reviver's removals of confirmed records on a thread of its own, one at a time, so that
// the reviver goes on loading and publishing while their write transactions commit. Made and
// destroyed with the reviver, on the main thread; start, finished and stop are called by one
// thread at a time (the reviver's while it runs). The threads share only the removal being run,
// handed over through an atomic.
#include <atomic>
#include <memory>
#include <thread>
#include "base/event/synchandler.h"
#include "base/event/syncwatcher.h"
#include "base/event/threadloop.h"
#include "service/record/storageengine.h"

class Settler : public Kestrow::Event::SyncHandler
{
public:
    // Starts the thread. Throws the thread's start error.
    Settler();
    Settler(const Settler &) = delete;
    Settler &operator=(const Settler &) = delete;
    // Stops the thread when stop() has not; a removal still running is waited for.
    virtual ~Settler();

    // No removal is running, nor waiting to be taken back.
    bool idle() const { return _state.load(std::memory_order_acquire) == State::idle; }

    // Takes removal and runs it on the settler's thread (here, once the thread has ended); false
    // while not idle, leaving removal with the caller.
    bool start(std::unique_ptr<StorageEngine::Removal> &removal);

    // The removal once it has run, for its engine to take back; null while it runs or when none.
    std::unique_ptr<StorageEngine::Removal> finished();

    // Waits for the removal running (which it runs here when the thread has not), then ends the
    // thread. What finished() then gives back is done.
    void stop();

private:
    enum class State
    {
        idle,
        running,
        done
    };

    void onSynchronize(Kestrow::Event::SyncWatcher *watcher) override;
    void onSynchronize() override {}
    // on the settler's thread, or on the caller's once the thread has ended
    void work();

    Kestrow::Event::ThreadLoop _loop;
    Kestrow::Event::SyncWatcher _work;
    Kestrow::Event::SyncWatcher _quit;
    // owned by the caller's thread but while running, when the settler's thread has it
    std::unique_ptr<StorageEngine::Removal> _removal;
    std::atomic<State> _state{State::idle};
    std::thread _thread;
};
