// Test helper: an HTTP server on a loop of its own in a worker thread, with an application handler
// that answers from what it got, and helpers to run code on that thread. The server and every
// connection live on the worker thread; the test thread only talks to them through sockets.
#pragma once

#include "base/event/threadloop.h"
#include "httpd/server/server.h"

#include <ev.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

class LoopThread
{
public:
    // server is made on the calling thread (before the loop runs) by the factory
    LoopThread()
    {
        ev_async_init(&_wake, &LoopThread::onWake);
        _wake.data = this;
        ev_async_start(_loop.loop(), &_wake);
    }

    ~LoopThread() { stop(); }

    Kestrow::Event::Loop *loop() { return &_loop; }

    void start()
    {
        _thread = std::thread([this] { ev_run(_loop.loop(), 0); });
    }

    // runs the function on the loop thread and waits for it
    void run(const std::function<void()> &function)
    {
        if (!_thread.joinable()) return function();
        std::unique_lock<std::mutex> lock(_mutex);
        _task = function;
        _done = false;
        ev_async_send(_loop.loop(), &_wake);
        _cv.wait(lock, [this] { return _done; });
    }

    // ends the loop and joins its thread
    void stop()
    {
        if (!_thread.joinable()) return;
        run([this] {
            ev_async_stop(_loop.loop(), &_wake);
            ev_break(_loop.loop(), EVBREAK_ALL);
        });
        _thread.join();
    }

private:
    static void onWake(struct ev_loop *, ev_async *watcher, int)
    {
        auto *self = static_cast<LoopThread *>(watcher->data);
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            task.swap(self->_task);
        }
        if (task) task();
        std::lock_guard<std::mutex> lock(self->_mutex);
        self->_done = true;
        self->_cv.notify_all();
    }

    Kestrow::Event::ThreadLoop _loop;
    ev_async _wake;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::function<void()> _task;
    bool _done = true;
};

// waits on the calling thread until the condition holds or seconds have passed
inline bool eventually(const std::function<bool()> &condition, double seconds = 10.)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
