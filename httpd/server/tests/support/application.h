// Test helper: an application handler that answers every request with what it saw, so that a test
// can check what the library made of the bytes it was sent. Runs on the server's loop thread.
#pragma once

#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/handler.h"
#include "httpd/server/header.h"
#include "httpd/server/variables.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

class Application : public Handler, private Kestrow::Event::TimerHandler
{
public:
    // GET /later is answered this many seconds after it arrived
    explicit Application(Kestrow::Event::Loop *loop, double later = 0.3)
        : _timer(this, later, 0.), _loop(loop->loop()), _later(later)
    {}

    std::atomic<int> errors{0};
    std::atomic<int> fetches{0};

    Collector *onFetch(Connection *connection, const Header &header) override
    {
        ++fetches;
        std::string target(header.resource().target(), header.resource().size());
        if (target == "/later")
        {
            _waiting.push_back({connection, std::make_shared<Features>(header)});
            if (!_timer.active())
            {
                _timer.set(_later, 0.);
                _timer.start(_loop);
            }
            return nullptr;
        }
        if (target == "/big" || target == "/view")
        {
            // a large answer, and one of the size of a stored record's view
            std::string big(target == "/big" ? 8 * 1024 * 1024 : 100 * 1000, 'b');
            connection->response(Features(header), 200, "text/plain", big.data(), big.size());
            return nullptr;
        }
        std::string body = "GET " + target;
        connection->response(Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }

    Collector *onHead(Connection *connection, const Header &header) override
    {
        connection->response(Features(header), 200);
        return nullptr;
    }

    Collector *onSubmit(Connection *connection, const Header &header, const Variables &variables) override
    {
        std::string body = "form";
        for (const auto &pair : variables.map()) body += " " + pair.first + "=" + pair.second;
        connection->response(Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }

    Collector *onSubmit(Connection *connection, const Header &header, const char *data, size_t size) override
    {
        std::string body = "data " + std::to_string(size) + " " + std::string(data, size < 64 ? size : 64);
        connection->response(Features(header), 200, "text/plain", body.data(), body.size());
        return nullptr;
    }

    void onError(const Premature *, const char *) override { ++errors; }

private:
    struct Waiting
    {
        Connection *connection;
        std::shared_ptr<Features> features;
    };

    void onExpired() override
    {
        std::vector<Waiting> waiting;
        waiting.swap(_waiting);
        for (auto &w : waiting)
        {
            static const char body[] = "GET /later";
            w.connection->response(*w.features, 200, "text/plain", body, sizeof body - 1);
        }
    }

    Kestrow::Event::TimerWatcher _timer;
    struct ev_loop *_loop;
    double _later;
    std::vector<Waiting> _waiting;
};

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
