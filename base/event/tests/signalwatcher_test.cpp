#include "base/event/mainloop.h"
#include "base/event/signalwatcher.h"
#include "base/event/timerwatcher.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

// Raises the signal once the loop runs and stops the watcher when the signal has come.
class Catcher : public SignalHandler, public TimerHandler
{
public:
    explicit Catcher(int signum) : watcher(this, signum), _signum(signum) {}

    SignalWatcher watcher;
    std::vector<int> received;

    void onExpired() override { raise(_signum); }
    void onSignal(int signum) override
    {
        received.push_back(signum);
        watcher.stop();
    }

private:
    int _signum;
};

TEST(SignalWatcher, ReportsItsSignalOnTheMainLoop)
{
    struct ev_loop *loop = MainLoop::instance()->loop();
    for (int signum : {SIGUSR1, SIGUSR2})
    {
        SCOPED_TRACE(signum);
        Catcher catcher(signum);
        catcher.watcher.start(loop);
        TimerWatcher trigger(loop, &catcher, 0., 0.);
        Testing::Watchdog watchdog(loop, 5.);

        // ends once the signal has come and the watcher is stopped
        ev_run(loop, 0);

        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(catcher.received, std::vector<int>{signum});
    }
}

} // namespace
} // namespace Event
} // namespace Kestrow
