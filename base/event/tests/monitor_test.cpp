#include "base/event/monitor.h"
#include "base/event/threadloop.h"
#include "base/event/timerwatcher.h"
#include "base/event/watchable.h"
#include "base/event/tests/watchdog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Kestrow
{
namespace Event
{
namespace
{

TEST(EventMonitor, IsInvalidatedWhenItsObjectGoes)
{
    // monitors made on the heap, so that touching one after it was freed is caught
    struct Case
    {
        const char *name;
        int monitors;
        std::vector<int> leaveEarly; // destroyed while the object still exists
    };
    const Case cases[] = {
        {"one", 1, {}},
        {"two", 2, {}},
        {"first of three leaves", 3, {0}},
        {"middle of three leaves", 3, {1}},
        {"all but the last leave", 3, {0, 1}},
        {"all leave", 2, {1, 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto object = std::make_unique<Watchable>();
        std::vector<std::unique_ptr<Monitor>> monitors;
        for (int i = 0; i < c.monitors; ++i) monitors.push_back(std::make_unique<Monitor>(object.get()));
        for (auto &monitor : monitors) EXPECT_TRUE(monitor->valid());
        for (int i : c.leaveEarly) monitors[i].reset();

        object.reset();

        for (auto &monitor : monitors)
        {
            if (monitor)
            {
                EXPECT_FALSE(monitor->valid());
            }
        }
        // destroyed after their object: they touch nothing
        monitors.clear();
    }
}

TEST(EventMonitor, OnNothingIsInvalid)
{
    Monitor monitor(nullptr);
    EXPECT_FALSE(monitor.valid());
}

TEST(EventWatchable, ACopyIsWatchedByNobody)
{
    auto original = std::make_unique<Watchable>();
    Monitor monitor(original.get());
    {
        Watchable copy(*original);
        Watchable assigned;
        Monitor other(&assigned);
        assigned = *original;
        EXPECT_TRUE(other.valid());
    }
    EXPECT_TRUE(monitor.valid());
    original.reset();
    EXPECT_FALSE(monitor.valid());
}

// Calls out to its user on every expiry of its own timer and counts the calls afterwards, unless
// the user destroyed it meanwhile.
class Relay : public Watchable, public TimerHandler
{
public:
    class User
    {
    public:
        virtual void onTick(Relay *relay) = 0;

    protected:
        ~User() = default;
    };

    Relay(struct ev_loop *loop, User *user) : _user(user), _timer(loop, this, 0.001, 0.001) {}

    int ticks = 0;

private:
    void onExpired() override
    {
        Monitor monitor(this);
        _user->onTick(this);
        if (!monitor.valid()) return;
        ++ticks;
    }

    User *_user;
    TimerWatcher _timer;
};

class Owner : public Relay::User
{
public:
    std::unique_ptr<Relay> relay;
    std::vector<int> seen;

private:
    void onTick(Relay *r) override
    {
        EXPECT_EQ(r, relay.get());
        seen.push_back(r->ticks);
        if (seen.size() == 3) relay.reset();
    }
};

TEST(EventMonitor, GuardsAnObjectDestroyedInsideACallback)
{
    ThreadLoop loop;
    Owner owner;
    owner.relay = std::make_unique<Relay>(loop.loop(), &owner);
    Testing::Watchdog watchdog(loop.loop(), 5.);

    // ends when the relay, and with it its timer, is gone
    ev_run(loop.loop(), 0);

    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(owner.relay, nullptr);
    EXPECT_EQ(owner.seen, (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace Event
} // namespace Kestrow
