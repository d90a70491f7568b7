#include "base/event/threadloop.h"
#include "base/event/timerwatcher.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

// what the handler does on the n-th expiry
enum class Step
{
    Nothing,          // a one-shot timer then ends, a repeating one goes on
    Stop,             // stop()
    Restart,          // set(short, 0) and start again
    RestartRepeating, // set(short, short) and start again
    SetOnly,          // set(short, 0) without start
    Destroy,          // delete the watcher from inside its own callback
};

constexpr double kShort = 0.001;

// Runs a script of steps, one per expiry, and checks inside each callback that a one-shot timer
// already counts as stopped while a repeating one still runs.
class Script : public TimerHandler
{
public:
    Script(struct ev_loop *loop, double delay, double repeat, std::vector<Step> steps)
        : _loop(loop), _steps(std::move(steps)), _repeating(repeat > 0.),
          _timer(new TimerWatcher(loop, this, delay, repeat))
    {}

    TimerWatcher *timer() const { return _timer.get(); }
    size_t expiries() const { return _expiries; }

private:
    void onExpired() override { ADD_FAILURE() << "the watcher form must be called"; }

    void onExpired(TimerWatcher *watcher) override
    {
        EXPECT_EQ(watcher, _timer.get());
        if (_repeating)
        {
            EXPECT_TRUE(watcher->active()) << "expiry " << _expiries;
            // libev has re-armed it already; a loop that fell behind may find it due at once
            EXPECT_LE(watcher->remaining(), kShort) << "expiry " << _expiries;
        }
        else
        {
            EXPECT_FALSE(watcher->active()) << "expiry " << _expiries;
            EXPECT_EQ(watcher->remaining(), 0.) << "expiry " << _expiries;
        }
        if (_expiries >= _steps.size())
        {
            ADD_FAILURE() << "unexpected expiry " << _expiries;
            _timer.reset();
            return;
        }
        switch (_steps[_expiries++])
        {
        case Step::Nothing: break;
        case Step::Stop: watcher->stop(); break;
        case Step::Restart:
            watcher->set(kShort, 0.);
            watcher->start(_loop);
            _repeating = false;
            break;
        case Step::RestartRepeating:
            watcher->set(kShort, kShort);
            watcher->start(_loop);
            _repeating = true;
            break;
        case Step::SetOnly:
            // restarts a running timer; a fired one-shot timer stays stopped
            watcher->set(kShort, 0.);
            _repeating = false;
            break;
        case Step::Destroy: _timer.reset(); break;
        }
    }

    struct ev_loop *_loop;
    std::vector<Step> _steps;
    size_t _expiries = 0;
    bool _repeating;
    std::unique_ptr<TimerWatcher> _timer;
};

TEST(TimerWatcher, ExpiriesFollowWhatTheCallbackDoes)
{
    using S = Step;
    struct Case
    {
        const char *name;
        double repeat;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one-shot fires once", 0., {S::Nothing}},
        {"negative repeat is one-shot", -1., {S::Nothing}},
        {"one-shot restarted inside its callback", 0., {S::Restart, S::Restart, S::Nothing}},
        {"one-shot set inside its callback stays stopped", 0., {S::SetOnly}},
        {"one-shot turned repeating", 0., {S::RestartRepeating, S::Nothing, S::Stop}},
        {"one-shot destroyed inside its callback", 0., {S::Destroy}},
        {"repeating keeps its loop until stopped", kShort, {S::Nothing, S::Nothing, S::Stop}},
        {"repeating set to one-shot inside its callback", kShort, {S::Nothing, S::SetOnly, S::Nothing}},
        {"repeating restarted inside its callback", kShort, {S::Restart, S::Nothing}},
        {"repeating destroyed inside its callback", kShort, {S::Nothing, S::Destroy}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadLoop loop;
        Script script(loop.loop(), kShort, c.repeat, c.steps);
        Testing::Watchdog watchdog(loop.loop(), 5.);

        // the loop ends by itself once the timer has stopped
        ev_run(loop.loop(), 0);

        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(script.expiries(), c.steps.size());
        if (script.timer() != nullptr)
        {
            EXPECT_FALSE(script.timer()->active());
        }
    }
}

class Counter : public TimerHandler
{
public:
    explicit Counter(std::vector<std::string> *log = nullptr, const char *name = "") : _log(log), _name(name) {}
    int expiries = 0;

private:
    void onExpired() override
    {
        ++expiries;
        if (_log != nullptr) _log->push_back(_name);
    }
    std::vector<std::string> *_log;
    const char *_name;
};

TEST(TimerWatcher, SetOnAStoppedTimerOnlyTakesTheValues)
{
    ThreadLoop loop;
    Counter counter;
    TimerWatcher timer(&counter, 1., 0.);
    EXPECT_FALSE(timer.active());

    timer.set(50., 0.);
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(timer.remaining(), 0.);
    timer.stop();
    EXPECT_FALSE(timer.active());

    timer.start(loop.loop());
    EXPECT_TRUE(timer.active());
    EXPECT_GT(timer.remaining(), 49.);
    EXPECT_LE(timer.remaining(), 50.);

    // starting a running timer again leaves it as it is
    timer.start(loop.loop());
    EXPECT_GT(timer.remaining(), 49.);

    timer.stop();
    timer.stop();
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(timer.remaining(), 0.);
    EXPECT_EQ(counter.expiries, 0);
}

TEST(TimerWatcher, SetOnARunningTimerRestartsItFromNow)
{
    ThreadLoop loop;
    Counter counter;
    TimerWatcher timer(loop.loop(), &counter, 10., 0.);
    EXPECT_TRUE(timer.active());

    timer.set(50., 0.);
    EXPECT_TRUE(timer.active());
    EXPECT_GT(timer.remaining(), 49.);

    timer.set(0.01, 0.);
    // remaining() is computed from the loop's clock: allow rounding
    EXPECT_LE(timer.remaining(), 0.01 + 1e-6);
    Testing::Watchdog watchdog(loop.loop(), 5.);
    ev_run(loop.loop(), 0);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(counter.expiries, 1);
    EXPECT_FALSE(timer.active());
}

TEST(TimerWatcher, HigherPriorityRunsFirst)
{
    ThreadLoop loop;
    std::vector<std::string> log;
    Counter low(&log, "low");
    Counter high(&log, "high");
    // both due in the same iteration; the lower one is made first
    TimerWatcher lowTimer(loop.loop(), &low, 0., 0., -1);
    TimerWatcher highTimer(loop.loop(), &high, 0., 0., 1);
    ev_run(loop.loop(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"high", "low"}));
}

} // namespace
} // namespace Event
} // namespace Kestrow
