#include "amqp/address.h"
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <strings.h>

namespace AMQP
{

bool Address::icasecmp::operator()(const std::string &a, const std::string &b) const
{
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Address::Address(const char *text, unsigned long size)
{
    std::string_view rest(text, size);

    // the scheme is case-sensitive: "AMQP://" is refused like any other scheme
    if (rest.substr(0, 8) == "amqps://")
    {
        _secure = true;
        _port = 5671;
        rest.remove_prefix(8);
    }
    else if (rest.substr(0, 7) == "amqp://")
    {
        rest.remove_prefix(7);
    }
    else
    {
        throw std::runtime_error("AMQP address should start with \"amqp://\" or \"amqps://\"");
    }

    // a password may hold ':' but not '@'; a user may hold neither
    auto at = rest.find('@');
    if (at != std::string_view::npos)
    {
        auto credentials = rest.substr(0, at);
        auto colon = credentials.find(':');
        if (colon == std::string_view::npos)
        {
            _login = Login(std::string(credentials), std::string());
        }
        else
        {
            _login = Login(std::string(credentials.substr(0, colon)), std::string(credentials.substr(colon + 1)));
        }
        rest.remove_prefix(at + 1);
    }

    std::string_view host, query;
    auto slash = rest.find('/');
    if (slash != std::string_view::npos)
    {
        auto mark = rest.find('?', slash + 1);
        auto vhost = rest.substr(slash + 1, mark == std::string_view::npos ? std::string_view::npos : mark - slash - 1);
        if (!vhost.empty()) _vhost = std::string(vhost);
        if (mark != std::string_view::npos) query = rest.substr(mark);
        host = rest.substr(0, slash);
    }
    else
    {
        auto mark = rest.find('?');
        if (mark != std::string_view::npos) query = rest.substr(mark);
        host = rest.substr(0, mark);
    }

    // no percent-decoding anywhere: every piece is taken byte for byte
    if (query.size() > 1)
    {
        query.remove_prefix(1);
        while (true)
        {
            auto amp = query.find('&');
            auto pair = query.substr(0, amp);
            auto equals = pair.find('=');
            if (equals != std::string_view::npos)
            {
                _options[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }

    auto colon = host.find(':');
    if (colon == std::string_view::npos)
    {
        _hostname = std::string(host);
    }
    else
    {
        _hostname = std::string(host.substr(0, colon));
        // only the low 16 bits of the number are kept; no digits give port 0
        std::string digits(host.substr(colon + 1));
        _port = static_cast<uint16_t>(std::strtol(digits.c_str(), nullptr, 10));
    }
}

const char *Address::option(const char *name) const
{
    auto found = _options.find(name);
    return found == _options.end() ? nullptr : found->second.c_str();
}

int Address::option(const char *name, int fallback) const
{
    const char *value = option(name);
    return value ? static_cast<int>(std::atoll(value)) : fallback;
}

} // namespace AMQP
