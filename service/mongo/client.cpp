#include "service/mongo/client.h"
#include "service/log/log.h"
#include <memory>
#include <stdexcept>

namespace Kestrow
{
namespace Mongo
{

namespace
{

void forward(mongoc_log_level_t level, const char *domain, const char *message, void *)
{
    // debug and trace lines are the driver's own business
    if (level >= MONGOC_LOG_LEVEL_DEBUG) return;
    try
    {
        Log::write(std::string("MongoDB ") + (domain ? domain : "driver") + " " + mongoc_log_level_str(level) + ": " +
                   (message ? message : ""));
    }
    catch (...)
    {
        // nothing may leave through the driver's C frames
    }
}

// The driver cannot be set up again after its clean-up: one set-up per process, one clean-up at exit.
class Driver
{
public:
    Driver()
    {
        // before the set-up, so that none of the driver's lines go to the standard streams in its own form
        mongoc_log_set_handler(forward, nullptr);
        mongoc_init();
    }
    ~Driver()
    {
        mongoc_cleanup();
        mongoc_log_set_handler(nullptr, nullptr);
    }
};

void setup()
{
    static Driver driver;
}

struct UriDeleter
{
    void operator()(mongoc_uri_t *uri) const { mongoc_uri_destroy(uri); }
};

} // namespace

Client::Client(const std::string &uri) : _client(nullptr)
{
    setup();
    // the driver's reason for a refusal may quote the password: it is neither logged nor shown
    std::unique_ptr<mongoc_uri_t, UriDeleter> parsed(mongoc_uri_new_with_error(uri.c_str(), nullptr));
    if (parsed) _client = mongoc_client_new_from_uri_with_error(parsed.get(), nullptr);
    if (!_client) throw std::runtime_error("failed to setup mongodb connection");
}

Client::Client(const mongoc_uri_t *uri) : _client(nullptr)
{
    setup();
    if (uri) _client = mongoc_client_new_from_uri_with_error(uri, nullptr);
    if (!_client) throw std::runtime_error("failed to setup mongodb connection");
}

Client::~Client()
{
    mongoc_client_destroy(_client);
}

} // namespace Mongo
} // namespace Kestrow
