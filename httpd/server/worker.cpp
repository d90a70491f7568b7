#include "httpd/server/connection.h"

#include "base/toolbox/threadproperties.h"
#include "httpd/server/detached.h"
#include "httpd/server/features.h"
#include "httpd/server/file.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// the outcome of a worker's work
enum Outcome
{
    running,
    done,
    threw
};
} // namespace

bool Connection::thread(std::function<void()> work)
{
    if (_thread || _state != Pending) return false;

    // what the worker did: stored last by the worker, loaded first by the completion, so that
    // everything the worker wrote is seen by the loop thread
    auto outcome = std::make_shared<std::atomic<int>>(running);
    Detached *detached = new Detached(_socket.loop()->loop(), [this, outcome] {
        bool failed = outcome->load(std::memory_order_acquire) == threw;
        _thread = false;
        _activity = now();
        _socket.resume();
        // work that threw before it answered leaves no request without an answer
        if (failed && (_state == Pending || _state == Unexpected)) close(1, 0, 500, "");
        // input that came while the worker owned the connection
        else if (_state == Idle)
            _socket.report();
    });
    _thread = true;
    _socket.detach();
    try
    {
        std::thread worker([this, work = std::move(work), detached, outcome]() mutable {
            int result = done;
            try
            {
                _socket.blocking(true);
                work();
            }
            catch (...)
            {
                result = threw;
            }
            // the captures go before the connection is handed back
            work = nullptr;
            try
            {
                _socket.blocking(false);
            }
            catch (...)
            {}
            // the last acts: from here on the loop owns the connection again
            outcome->store(result, std::memory_order_release);
            detached->signal();
        });
        Kestrow::Toolbox::ThreadProperties(worker).setName("httpd");
        worker.detach();
    }
    catch (const std::system_error &)
    {
        // no thread: the connection is the loop's again, as if nothing had been asked
        _thread = false;
        _socket.resume();
        detached->cancel();
        return false;
    }
    return true;
}

bool Connection::filethread(const Features &features, const std::string &path)
{
    return thread([this, features, path] {
        try
        {
            Realpath file(path);
            File(file).sendto(this, features, {});
        }
        catch (const std::runtime_error &error)
        {
            close(features, 404, error.what());
        }
        catch (...)
        {
            // for instance a file too large for memory
            close(features, 500, "");
        }
    });
}

} // namespace Httpd
} // namespace Kestrow
