#pragma once
// A broker address ("amqp://user:password@host:port/vhost?name=value&..."), parsed into what a
// connection needs. A plain copyable value; any thread. It carries the password: nothing here
// prints or logs it, and no printable form of the whole address exists for that reason.
#include <cstdint>
#include <map>
#include <string>
#include "amqp/login.h"

namespace AMQP
{

class Address
{
public:
    // Option names compare without regard to letter case.
    struct icasecmp
    {
        bool operator()(const std::string &a, const std::string &b) const;
    };

    // Parses size bytes of text (NUL-terminated as well). Throws std::runtime_error when the
    // text starts with neither "amqp://" nor "amqps://"; accepts everything else as it is.
    Address(const char *text, unsigned long size);
    virtual ~Address() = default;

    Address(const Address &) = default;
    Address(Address &&) = default;
    Address &operator=(const Address &) = default;
    Address &operator=(Address &&) = default;

    bool secure() const { return _secure; }
    const Login &login() const { return _login; }
    const std::string &hostname() const { return _hostname; }
    uint16_t port() const { return _port; }
    const std::string &vhost() const { return _vhost; }

    // The value of the named option, owned by the address, or nullptr when it has none.
    const char *option(const char *name) const;

    // The option's value as a number (0 for text that is no number), or fallback when absent.
    int option(const char *name, int fallback) const;

private:
    bool _secure = false;
    Login _login;
    std::string _hostname;
    uint16_t _port = 5672;
    std::string _vhost = "/";
    std::map<std::string, std::string, icasecmp> _options;
};

} // namespace AMQP
