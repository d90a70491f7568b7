/**
 *  Gives a running thread a name that shows in the system's thread lists.
 *  Neither owns nor joins the thread. Any thread may use it.
 */
#pragma once

#include <thread>

namespace Kestrow
{
namespace Toolbox
{

class ThreadProperties
{
public:
    explicit ThreadProperties(std::thread &thread) : _thread(&thread) {}
    virtual ~ThreadProperties() = default;

    /**
     *  Name the thread (at most 15 characters). False when the thread is not
     *  joinable, the name is refused, or the platform has no such call.
     */
    bool setName(const char *name);

private:
    // not owned
    std::thread *_thread;
};

} // namespace Toolbox
} // namespace Kestrow
