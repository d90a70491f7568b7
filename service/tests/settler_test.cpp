// The settler runs one removal at a time on a thread of its own and hands it back once it has run;
// a stop waits for the one that runs, and what comes after a stop runs on the caller's thread.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include "service/settler.h"

namespace
{

// A removal that records the thread it ran on and runs until it is let go.
class Held : public StorageEngine::Removal
{
public:
    explicit Held(bool hold) : _hold(hold) {}
    void run() override
    {
        ranOn = std::this_thread::get_id();
        started = true;
        while (_hold && !letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++runs;
    }

    std::atomic<bool> started{false}, letGo{false};
    std::atomic<int> runs{0};
    std::thread::id ranOn;

private:
    bool _hold;
};

// What befell a removal and its settler, numbered in order; kept outside both, so that it outlives them.
struct Events
{
    void mark(std::atomic<int> &event) { event = next++; }

    std::atomic<int> next{1};
    std::atomic<int> started{0}, dying{0}, letGo{0}, ended{0}, destroyed{0}, gone{0};
    std::atomic<int> runs{0};
};

// A removal that runs until its events let it go, and marks there its start, its end and its destruction.
class Logged : public StorageEngine::Removal
{
public:
    explicit Logged(Events &events) : _events(events) {}
    ~Logged() override { _events.mark(_events.destroyed); }
    void run() override
    {
        // only the events are touched once it runs: a faulty settler may destroy the removal meanwhile
        Events &events = _events;
        events.mark(events.started);
        while (events.letGo == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++events.runs;
        events.mark(events.ended);
    }

private:
    Events &_events;
};

// A settler that marks when its destruction begins: this destructor runs before the settler's own.
class Dying : public Settler
{
public:
    explicit Dying(Events &events) : _events(events) {}
    ~Dying() override { _events.mark(_events.dying); }

private:
    Events &_events;
};

template <typename Done>
bool waitFor(Done done)
{
    // done() is asked once more only while it has not held
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
    {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Settler, OneRemovalAtATimeOnItsOwnThread)
{
    Settler settler;
    EXPECT_TRUE(settler.idle());
    EXPECT_EQ(settler.finished(), nullptr);

    auto held = std::make_unique<Held>(true);
    Held *first = held.get();
    std::unique_ptr<StorageEngine::Removal> removal = std::move(held);
    ASSERT_TRUE(settler.start(removal));
    EXPECT_EQ(removal, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->started.load(); }));

    // while it runs: not idle, nothing to take back, and a second one stays with the caller
    EXPECT_FALSE(settler.idle());
    EXPECT_EQ(settler.finished(), nullptr);
    std::unique_ptr<StorageEngine::Removal> second = std::make_unique<Held>(false);
    EXPECT_FALSE(settler.start(second));
    EXPECT_NE(second, nullptr);

    first->letGo = true;
    std::unique_ptr<StorageEngine::Removal> back;
    ASSERT_TRUE(waitFor([&] { return (back = settler.finished()) != nullptr; }));
    EXPECT_EQ(back.get(), first);
    EXPECT_EQ(first->runs, 1);
    EXPECT_NE(first->ranOn, std::this_thread::get_id());
    EXPECT_TRUE(settler.idle());

    // the next one may start now
    Held *next = static_cast<Held *>(second.get());
    ASSERT_TRUE(settler.start(second));
    ASSERT_TRUE(waitFor([&] { return (back = settler.finished()) != nullptr; }));
    EXPECT_EQ(back.get(), next);
    EXPECT_EQ(next->runs, 1);
    EXPECT_EQ(settler.start(second), false);
}

TEST(Settler, StopWaitsForTheRemovalThatRuns)
{
    Settler settler;
    auto held = std::make_unique<Held>(true);
    Held *removal = held.get();
    std::unique_ptr<StorageEngine::Removal> owned = std::move(held);
    ASSERT_TRUE(settler.start(owned));
    ASSERT_TRUE(waitFor([&] { return removal->started.load(); }));

    std::thread letter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        removal->letGo = true;
    });
    settler.stop();
    // done by the time stop returns
    EXPECT_EQ(removal->runs, 1);
    letter.join();
    std::unique_ptr<StorageEngine::Removal> back = settler.finished();
    EXPECT_EQ(back.get(), removal);

    // after the stop, a removal runs at once on the caller's thread
    auto late = std::make_unique<Held>(false);
    Held *after = late.get();
    std::unique_ptr<StorageEngine::Removal> next = std::move(late);
    ASSERT_TRUE(settler.start(next));
    EXPECT_EQ(after->runs, 1);
    EXPECT_EQ(after->ranOn, std::this_thread::get_id());
    EXPECT_NE(settler.finished(), nullptr);
    settler.stop();
}

TEST(Settler, DestroyedWhileARemovalRuns)
{
    Events events;
    std::thread letter;
    {
        Dying settler(events);
        std::unique_ptr<StorageEngine::Removal> removal = std::make_unique<Logged>(events);
        ASSERT_TRUE(settler.start(removal));
        ASSERT_TRUE(waitFor([&] { return events.started != 0; }));
        // let go only once the destruction has begun, so that it certainly meets the removal running; the
        // pause gives a settler that does not wait the time to show it
        letter = std::thread([&] {
            waitFor([&] { return events.dying != 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            events.mark(events.letGo);
        });
    }
    events.mark(events.gone);
    letter.join();

    // run once, to its end, before the settler destroyed it and before its destructor returned (an event
    // that never happened is 0 and breaks the chain)
    EXPECT_EQ(events.runs, 1);
    EXPECT_LT(events.started, events.dying);
    EXPECT_LT(events.dying, events.letGo);
    EXPECT_LT(events.letGo, events.ended);
    EXPECT_LT(events.ended, events.destroyed);
    EXPECT_LT(events.destroyed, events.gone);
}

} // namespace
