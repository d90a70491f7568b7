#include "base/event/mainloop.h"
#include "base/event/threadloop.h"

#include <ev.h>
#include <gtest/gtest.h>

#include <memory>

namespace Kestrow
{
namespace Event
{
namespace
{

TEST(MainLoop, IsTheOneDefaultLoop)
{
    MainLoop *first = MainLoop::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, MainLoop::instance());
    EXPECT_EQ(first->loop(), ev_default_loop(0));
}

TEST(ThreadLoop, OwnsALoopOfItsOwn)
{
    // destroyed through the base: the leak checker sees a loop that is not destroyed
    std::unique_ptr<Loop> one(new ThreadLoop());
    std::unique_ptr<Loop> two(new ThreadLoop());
    ASSERT_NE(one->loop(), nullptr);
    ASSERT_NE(two->loop(), nullptr);
    EXPECT_NE(one->loop(), two->loop());
    EXPECT_NE(one->loop(), MainLoop::instance()->loop());

    // a loop without watchers has nothing to wait for
    EXPECT_FALSE(ev_run(one->loop(), 0));
}

} // namespace
} // namespace Event
} // namespace Kestrow
