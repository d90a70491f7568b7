// Collects a url-encoded form body up to a cap and hands its variables to the handler's form
// onSubmit. Owned by its connection until it deletes itself.
#pragma once

#include "httpd/server/collector.h"
#include "httpd/server/header.h"
#include "httpd/server/variables.h"

#include <string>

namespace Kestrow
{
namespace Httpd
{

class Handler;

class FormCollector : public Collector
{
public:
    FormCollector(Handler *handler, const Header &header, size_t maximum);

    // a form whose bytes pass the maximum in all is answered 507 and the connection closes
    void onData(Connection *connection, const char *data, size_t size) override;
    Collector *onCompleted(Connection *connection) override;
    void onAborted(Connection *connection) override;

private:
    Handler *_handler; // not owned
    Header _header;
    Variables _variables;
    std::string _pending; // the unfinished pair after the last '&'
    size_t _refused = 0;
    size_t _received = 0;
    size_t _maximum;
};

} // namespace Httpd
} // namespace Kestrow
