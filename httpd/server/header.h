// One parsed HTTP/1.x request head: the request line and the header lines, parsed in place in the
// caller's bytes (which it NUL-terminates) without copying, and the questions the library asks of
// a head. A copy owns its bytes. Used by one thread at a time.
#pragma once

#include "httpd/server/line.h"
#include "httpd/server/method.h"
#include "httpd/server/resource.h"
#include "httpd/server/version.h"

#include <ctime>
#include <ostream>
#include <vector>

namespace Kestrow
{
namespace Httpd
{

class Header
{
public:
    // parses size bytes that end with the blank line; the bytes must outlive the head; throws
    // std::runtime_error "HTTP method not recognized", "resource missing in header", "invalid
    // header", "colon is missing" or "end-of-line at http header missing"
    Header(char *text, size_t size);

    // a copy that owns its bytes
    Header(const Header &that);
    Header &operator=(const Header &) = delete;
    virtual ~Header();

    const Method &method() const { return _method; }
    const Resource &resource() const { return _resource; }
    const Version &version() const { return _version; }
    const std::vector<Line> &lines() const { return _lines; }

    // the bytes of the head, up to and including the blank line
    size_t size() const { return _size; }

    // the value of the first line of that name (ignoring case), or null
    const char *get(const char *name) const;

    // the value of the next line after the one whose value this is, with the same name, or null
    const char *next(const char *value) const;

    // the connection stays open after the response
    bool keepalive() const;

    // the body comes in chunks
    bool chunked() const;

    // "content-length" as a signed 32-bit number: text that is no number gives 0, a value beyond
    // the range gives the nearest limit; 0 without the line
    int contentLength() const;

    // "if-modified-since" in seconds since the epoch; 0 without it, now when it cannot be read
    time_t ifModifiedSince() const;

    // a method other than GET that expects "100-continue"
    bool expect100continue() const;

    // a WebSocket upgrade request of version 13
    bool websocket() const;

    // the request has no body to wait for
    bool complete() const;

    // the head in readable form
    void writeto(std::ostream &stream) const;

private:
    char *_text;
    size_t _size;
    bool _owned = false;
    Method _method;
    Resource _resource;
    Version _version;
    std::vector<Line> _lines;
};

} // namespace Httpd
} // namespace Kestrow
