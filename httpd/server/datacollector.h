// Collects a raw request body up to a cap and hands it to the handler's data onSubmit. Owned by
// its connection until it deletes itself.
#pragma once

#include "httpd/server/collector.h"
#include "httpd/server/header.h"

#include <string>

namespace Kestrow
{
namespace Httpd
{

class Handler;

class DataCollector : public Collector
{
public:
    // keeps a copy of the head and reserves room for its content length (at most maximum)
    DataCollector(Handler *handler, const Header &header, size_t maximum);

    // a body that grows past the maximum is answered 507 and the connection closes
    void onData(Connection *connection, const char *data, size_t size) override;
    Collector *onCompleted(Connection *connection) override;
    void onAborted(Connection *connection) override;

private:
    Handler *_handler; // not owned
    Header _header;
    std::string _data;
    size_t _maximum;
};

} // namespace Httpd
} // namespace Kestrow
