#pragma once
#include <mongoc/mongoc.h>
#include <string>

/**
 * One driver client. Its driver calls run on the thread that makes them, one
 * thread per client: each thread that stores or loads has a client of its own.
 * The driver's global state is set up with the first client of the process and
 * cleaned up when the process exits; its log messages become log lines.
 */
namespace Kestrow
{
namespace Mongo
{

class Client
{
public:
    /// A client for the URI text; throws "failed to setup mongodb connection" when the driver refuses it.
    /// No connection is made yet.
    explicit Client(const std::string &uri);

    /// A client for a driver URI (copied); throws like the above.
    explicit Client(const mongoc_uri_t *uri);

    /// A new client, with connections of its own, for the URI of that.
    Client(const Client &that) : Client(that.url()) {}
    Client &operator=(const Client &) = delete;
    virtual ~Client();

    /// The client's URI, owned by the client; it may hold a password, so never show it.
    const mongoc_uri_t *url() const { return mongoc_client_get_uri(_client); }

    mongoc_client_t *handle() const { return _client; }

private:
    mongoc_client_t *_client;
};

} // namespace Mongo
} // namespace Kestrow
