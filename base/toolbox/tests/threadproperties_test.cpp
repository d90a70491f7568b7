/*
 * Checks ThreadProperties by naming live threads and reading the name back through pthread. A
 * helper thread parks on a condition variable for as long as a test needs it; the other test uses
 * thread objects that hold no thread, one never started and one already joined.
 */
#include "base/toolbox/threadproperties.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using Kestrow::Toolbox::ThreadProperties;

namespace
{

// a thread that runs until the test lets it go
class Sleeper
{
public:
    Sleeper()
        : thread([this] {
              std::unique_lock<std::mutex> lock(mutex);
              condition.wait(lock, [this] { return done; });
          })
    {}
    ~Sleeper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        // The lock is released before this, since the woken thread has to take the mutex again
        // before it can end and be joined.
        condition.notify_one();
        thread.join();
    }

    std::string name()
    {
        char buffer[64] = {};
        pthread_getname_np(thread.native_handle(), buffer, sizeof buffer);
        return buffer;
    }

    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    // Declared last, as members are initialised in order: the new thread uses the mutex, the
    // condition and the flag at once.
    std::thread thread;
};

} // namespace

TEST(ThreadProperties, NamesARunningThread)
{
    Sleeper sleeper;
    ThreadProperties properties(sleeper.thread);
    EXPECT_TRUE(properties.setName("reviver"));
    EXPECT_EQ(sleeper.name(), "reviver");
    EXPECT_TRUE(properties.setName("fifteen-chars-x"));
    EXPECT_EQ(sleeper.name(), "fifteen-chars-x");

    // the platform's limit: the thread keeps running with its old name
    EXPECT_FALSE(properties.setName("sixteen-chars-xy"));
    EXPECT_EQ(sleeper.name(), "fifteen-chars-x");
    EXPECT_FALSE(properties.setName(nullptr));
}

TEST(ThreadProperties, ThreadObjectWithoutAThread)
{
    std::thread none;
    EXPECT_FALSE(ThreadProperties(none).setName("httpd"));

    std::thread finished([] {});
    finished.join();
    EXPECT_FALSE(ThreadProperties(finished).setName("httpd"));
}
