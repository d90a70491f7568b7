#pragma once
// The text of one TLS error, from the result of SSL_get_error: the library's queued reasons, the
// system's error text, or a fixed text; never empty. Made right after the failing call, on the
// thread that made it.
#include <cstddef>
#include <string>

namespace AMQP
{

class SslErrorPrinter
{
public:
    explicit SslErrorPrinter(int error);
    virtual ~SslErrorPrinter() = default;

    const char *data() const { return _message.c_str(); }
    size_t size() const { return _message.size(); }

private:
    std::string _message;
};

} // namespace AMQP
