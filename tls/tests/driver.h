#pragma once
// Drives one toolkit Connection over a non-blocking socket in the tests: the handshake, writes
// and reads, each waiting with poll for at most a few seconds.
#include <fcntl.h>
#include <poll.h>
#include <string>

#include "tls/connection.h"
#include "tls/openssl.h"

namespace holdvane_tls_test
{

namespace OpenSSL = Kestrow::OpenSSL;

inline void nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Waits until the socket can do what the library asked for; false after seconds.
inline bool await(OpenSSL::SSL *ssl, int fd, int result, double seconds)
{
    int error = OpenSSL::SSL_get_error(ssl, result);
    short events = error == OpenSSL::SSL_ERROR_WANT_READ    ? POLLIN
                   : error == OpenSSL::SSL_ERROR_WANT_WRITE ? POLLOUT
                                                            : 0;
    if (events == 0) return false;
    pollfd entry{fd, events, 0};
    return poll(&entry, 1, int(seconds * 1000)) > 0;
}

// The library's reason for the last failure, with the verification result when there is one.
inline std::string failure(OpenSSL::SSL *ssl)
{
    std::string text = OpenSSL::errorText("no error queued");
    long verify = OpenSSL::SSL_get_verify_result(ssl);
    if (verify != 0) text += std::string(" (") + OpenSSL::X509_verify_cert_error_string(verify) + ")";
    return text;
}

// The handshake: "" when it completed, else why it failed.
inline std::string handshake(OpenSSL::SSL *ssl, int fd, double seconds = 10)
{
    while (true)
    {
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_do_handshake(ssl);
        if (result == 1) return "";
        if (!await(ssl, fd, result, seconds)) return failure(ssl);
    }
}

inline bool send(OpenSSL::SSL *ssl, int fd, const std::string &data, double seconds = 10)
{
    while (true)
    {
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_write(ssl, data.data(), int(data.size()));
        if (result > 0) return true;
        if (!await(ssl, fd, result, seconds)) return false;
    }
}

// Reads until the received text holds until; what was received.
inline std::string receive(OpenSSL::SSL *ssl, int fd, const std::string &until, double seconds = 10)
{
    std::string received;
    char buffer[4096];
    while (received.find(until) == std::string::npos)
    {
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_read(ssl, buffer, sizeof buffer);
        if (result > 0)
        {
            received.append(buffer, size_t(result));
            continue;
        }
        if (!await(ssl, fd, result, seconds)) break;
    }
    return received;
}

} // namespace holdvane_tls_test
