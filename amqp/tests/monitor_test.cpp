// Monitors learn of the destruction of what they watch, and leave it when they go first.
#include <gtest/gtest.h>
#include <memory>
#include "amqp/monitor.h"
#include "amqp/watchable.h"

namespace AMQP
{
namespace
{

TEST(Monitor, TurnsInvalidWhenItsObjectIsDestroyed)
{
    auto watched = std::make_unique<Watchable>();
    Monitor first(watched.get());
    Monitor copy(first);
    Monitor later(nullptr);
    EXPECT_FALSE(later.valid());
    later = copy;
    {
        // gone before the object: it must have left it, or the destructor below writes into it
        Monitor inner(watched.get());
        EXPECT_TRUE(inner.valid());
    }
    EXPECT_TRUE(first.valid());
    EXPECT_TRUE(copy.valid());
    EXPECT_TRUE(later.valid());
    watched.reset();
    EXPECT_FALSE(first.valid());
    EXPECT_FALSE(copy.valid());
    EXPECT_FALSE(later.valid());
}

TEST(Monitor, AssignmentMovesTheWatchAndCopiesStartUnwatched)
{
    auto one = std::make_unique<Watchable>();
    auto two = std::make_unique<Watchable>();
    Monitor monitor(one.get());
    monitor = Monitor(two.get());
    one.reset();
    EXPECT_TRUE(monitor.valid());
    // a copy of a watched object is watched by nobody
    auto copied = std::make_unique<Watchable>(*two);
    Monitor onCopy(copied.get());
    two.reset();
    EXPECT_FALSE(monitor.valid());
    EXPECT_TRUE(onCopy.valid());
    monitor.invalidate();
    EXPECT_FALSE(monitor.valid());
}

} // namespace
} // namespace AMQP
