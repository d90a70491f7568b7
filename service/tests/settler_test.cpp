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
    auto held = std::make_unique<Held>(true);
    Held *removal = held.get();
    std::thread letter;
    {
        Settler settler;
        std::unique_ptr<StorageEngine::Removal> owned = std::move(held);
        ASSERT_TRUE(settler.start(owned));
        ASSERT_TRUE(waitFor([&] { return removal->started.load(); }));
        letter = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            removal->letGo = true;
        });
        // the settler owns the removal: it must have run to its end before both go
    }
    letter.join();
}

} // namespace
