/*
 * Turns a TLS result code into readable text, from the library's error queue, errno or a fixed
 * string.
 */
#include "amqp/tcp/sslerrorprinter.h"
#include <cerrno>
#include <cstring>
#include "amqp/tcp/openssl.h"

namespace AMQP
{

SslErrorPrinter::SslErrorPrinter(int error)
{
    // Saved first, because later calls may overwrite errno.
    int system = errno;
    switch (error)
    {
    case OpenSSL::SSL_ERROR_SSL:
        OpenSSL::ERR_print_errors_cb(
            [](const char *text, size_t size, void *user) {
                // Runs once per queued error, so several reasons end up in one message.
                static_cast<std::string *>(user)->append(text, size);
                return 1;
            },
            &_message);
        if (!_message.empty() && _message.back() == '\n') _message.pop_back();
        // a failure whose reason the library did not queue still gets a text
        if (_message.empty()) _message = "unknown ssl error";
        break;
    case OpenSSL::SSL_ERROR_SYSCALL:
        _message = system != 0 ? strerror(system) : "SSL_R_UNEXPECTED_EOF_WHILE_READING";
        break;
    default: _message = "unknown ssl error"; break;
    }
}

} // namespace AMQP
