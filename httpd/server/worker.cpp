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

bool Connection::thread(std::function<void()> work)
{
    if (_thread || _state != Pending) return false;

    // set by the worker when the work threw, read on the loop thread after the worker is done
    auto failed = std::make_shared<std::atomic<bool>>(false);
    Detached *detached = new Detached(_socket.loop()->loop(), [this, failed] {
        _thread = false;
        _activity = now();
        _socket.resume();
        // work that threw before it answered leaves no request without an answer
        if (failed->load() && (_state == Pending || _state == Unexpected)) close(1, 0, 500, "");
    });
    _thread = true;
    _socket.detach();
    try
    {
        std::thread worker([this, work = std::move(work), detached, failed]() mutable {
            try
            {
                _socket.blocking(true);
                work();
            }
            catch (...)
            {
                failed->store(true);
            }
            // the captures go before the connection is handed back
            work = nullptr;
            try
            {
                _socket.blocking(false);
            }
            catch (...)
            {}
            // the last act: from here on the loop owns the connection again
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
