/*
 * Passes one removal at a time to a second thread and back through an atomic state: start sets
 * running, work sets done, finished sets idle again. Until finished has taken a removal back,
 * start refuses the next. After stop, start runs it on the caller's thread.
 */
#include "service/settler.h"
#include <ev.h>

Settler::Settler() : _work(nullptr, this), _quit(nullptr, this)
{
    // every watcher of the settler's loop starts here, before its thread runs
    _work.start(_loop.loop());
    _quit.start(_loop.loop());
    _thread = std::thread([this]() { ev_run(_loop.loop(), 0); });
}

Settler::~Settler()
{
    stop();
}

bool Settler::start(std::unique_ptr<StorageEngine::Removal> &removal)
{
    if (!removal || !idle()) return false;
    _removal = std::move(removal);
    // Stored after the pointer, so a thread that reads running also sees the removal.
    _state.store(State::running, std::memory_order_release);
    if (_thread.joinable())
        _work.synchronize();
    else
        work();
    return true;
}

std::unique_ptr<StorageEngine::Removal> Settler::finished()
{
    if (_state.load(std::memory_order_acquire) != State::done) return nullptr;
    std::unique_ptr<StorageEngine::Removal> removal = std::move(_removal);
    _state.store(State::idle, std::memory_order_release);
    return removal;
}

void Settler::stop()
{
    if (_thread.joinable())
    {
        _quit.synchronize();
        _thread.join();
    }
    // a wake-up the thread did not see before it ended
    work();
}

void Settler::work()
{
    if (_state.load(std::memory_order_acquire) != State::running) return;
    _removal->run();
    _state.store(State::done, std::memory_order_release);
}

void Settler::onSynchronize(Kestrow::Event::SyncWatcher *watcher)
{
    // the settler's thread
    work();
    if (watcher != &_quit) return;
    // With both watchers stopped nothing keeps the loop alive, so ev_run returns and stop can
    // join.
    _work.stop();
    _quit.stop();
}
