/*
 * Builds a redirect address in one pass: the host is checked byte by byte, cut before its port,
 * and joined with the secure port and the target. Failures are thrown as runtime_error, and
 * Server::onFetch compares the message text to choose its status, so the wording matters.
 */
#include "httpd/server/securelocation.h"

#include "httpd/server/header.h"

#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Httpd
{

SecureLocation::SecureLocation(const Header &header, unsigned short port)
{
    const char *host = header.get("host");
    if (host == nullptr) throw std::runtime_error("no host header set");

    // nothing that could end the header line or move the address elsewhere
    for (const char *p = host; *p != '\0'; ++p)
    {
        auto byte = static_cast<unsigned char>(*p);
        if (byte < 32 || byte == 127 || *p == ' ' || *p == '/' || *p == '\\' || *p == '@')
        {
            throw std::runtime_error("invalid host header");
        }
    }
    size_t length;
    if (host[0] == '[')
    {
        // an IPv6 literal keeps its colons
        const char *close = std::strchr(host, ']');
        if (close == nullptr) throw std::runtime_error("invalid host header");
        // The closing bracket is counted: "[::1]:80" keeps 5 characters, "[::1]".
        length = static_cast<size_t>(close - host) + 1;
    }
    else
    {
        const char *colon = std::strchr(host, ':');
        // "x:8080" keeps just "x"; without a colon the whole value is the host.
        length = colon ? static_cast<size_t>(colon - host) : std::strlen(host);
    }
    _text = "https://";
    _text.append(host, length);
    if (port != 443) _text += ":" + std::to_string(port);
    _text.append(header.resource().target(), header.resource().size());
}

} // namespace Httpd
} // namespace Kestrow
