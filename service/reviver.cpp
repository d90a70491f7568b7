#include "service/reviver.h"
#include "base/event/mainloop.h"
#include "base/toolbox/threadproperties.h"
#include "service/log/log.h"
#include "service/record/clock.h"
#include "service/record/restored.h"
#include <algorithm>
#include <cmath>
#include <ev.h>

namespace
{

// Due times are whole seconds: a pass runs this long after each second has begun, on the clock
// that decides what is due, so that a record is published in the second it falls due. The
// margin only covers the timer's own rounding.
constexpr double margin = 0.001;

} // namespace

Reviver::Reviver(Kestrow::Event::MainLoop *loop, const Options &options, const Storage &storage, Parent *parent)
    : _stop(nullptr, this), _report(nullptr, this), _publisher(_loop.loop(), options, this), _storage(storage),
      _timer(this, 0, 0), _parent(parent)
{
    // every watcher of the reviver's loop starts here, before the thread runs. The pass at the
    // publisher's ready covers what is due now; the timer's first comes as the next second begins
    _report.start(loop->loop());
    _stop.start(_loop.loop());
    arm(std::floor(Clock::now()) + 1.0);
    _thread = std::thread([this]() { run(); });
    Kestrow::Toolbox::ThreadProperties(_thread).setName("reviver");
}

Reviver::~Reviver()
{
    if (!_finished.load()) _stop.synchronize();
    if (_thread.joinable()) _thread.join();
    _timer.stop();
    _report.stop();
}

void Reviver::stop()
{
    if (_stopRequested) return;
    _stopRequested = true;
    if (_finished.load())
    {
        if (_thread.joinable()) _thread.join();
        return _parent->onFinished(this);
    }
    _stop.synchronize();
}

void Reviver::run()
{
    ev_run(_loop.loop(), 0);
    // the connection has gone: what it confirmed leaves the store, also what a removal holds; what it
    // never answered stays, and so does what could not be removed (a failed commit, say)
    _settler.stop();
    collect();
    _publisher.take(_confirmed, _released);
    _storage->settle(_confirmed, _released);
    _confirmed.clear();
    _released.clear();
    // the engine still has out every publish unconfirmed as well as every removal that failed
    _storage->held(_heldKeys);
    _finished.store(true);
    _report.synchronize();
}

void Reviver::onSynchronize(Kestrow::Event::SyncWatcher *watcher)
{
    if (watcher == &_stop)
    {
        // reviver thread: end in order
        _stop.stop();
        _timer.stop();
        _publisher.stop();
        return;
    }

    // main thread: report what was republished, and the end of the thread
    uint64_t published = _publisher.published();
    if (published != _reported)
    {
        uint64_t count = published - _reported;
        _reported = published;
        _parent->onRevived(this, count);
    }
    if (!_finished.load() || !_thread.joinable()) return;
    _thread.join();
    if (_stopRequested) _parent->onFinished(this);
}

void Reviver::onReady(Publisher *publisher, unsigned long capacity)
{
    (void)publisher;
    pass(capacity);
}

void Reviver::arm(double second)
{
    _second = second;
    // from the loop's current time, not from what it cached before the last callbacks ran
    ev_now_update(_loop.loop());
    double delay = second + margin - Clock::now();
    _timer.set(delay > 0 ? delay : 0, 0);
    _timer.start(_loop.loop());
}

void Reviver::onExpired()
{
    // The timer runs on another clock: a pass before its second has begun would find nothing of
    // it due. Early by the timer's rounding, it waits for that second; after the real-time clock
    // was stepped back, for the next second of the clock as it now reads.
    double now = Clock::now();
    if (now < _second) return arm(std::min(_second, std::floor(now) + 1.0));
    arm(std::floor(now) + 1.0);

    // also with nothing new: removals that failed before are tried again
    uint64_t capacity = _publisher.capacity();
    if (capacity == 0) return settle(true);
    pass(capacity, true);
}

void Reviver::pass(uint64_t max, bool always)
{
    settle(always);
    // the pass leaves in one write, not one per record
    _publisher.gather();
    _storage->load(max, [this](const Restored &record) { _publisher.publish(record); });
    _publisher.flush();
    _report.synchronize();
}

void Reviver::settle(bool always)
{
    collect();
    _publisher.take(_confirmed, _released);
    if (always || !_confirmed.empty() || !_released.empty()) _storage->note(_confirmed, _released);
    _confirmed.clear();
    _released.clear();
    // one removal at a time, started by a pass or the timer: never a transaction per record
    if (!_settler.idle()) return;
    std::unique_ptr<StorageEngine::Removal> removal = _storage->removal();
    _settler.start(removal);
}

void Reviver::collect()
{
    std::unique_ptr<StorageEngine::Removal> removal = _settler.finished();
    if (removal) _storage->removed(std::move(removal));
}
