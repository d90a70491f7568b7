// The response writers of a connection: status line, header lines gathered in the output buffer,
// complete responses and chunks.
#include "httpd/server/connection.h"

#include "httpd/server/descriptions.h"
#include "httpd/server/features.h"
#include "httpd/server/server.h"
#include "httpd/server/setcookie.h"
#include "httpd/server/timestamp.h"

#include <ev.h>
#include <sys/uio.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// The text holds one complete line with its CR LF, so callers copy sizeof minus one bytes to leave
// out the terminating NUL.
const char cacheControl[] = "cache-control: no-cache, no-store, must-revalidate\r\n";

// the "date" line of a second, kept for the responses of that same second
struct DateLine
{
    // No second of a running clock equals -1, so the first call formats the line instead of
    // returning unset text.
    time_t second = -1;
    char text[128];
    size_t size = 0;

    // Formats only when the second differs from the one kept, so a burst of responses shares one
    // snprintf. The reference points at the kept object, whose text changes with the next new
    // second; callers copy it at once.
    const DateLine &at(time_t instant)
    {
        if (instant == second) return *this;
        Timestamp stamp(instant);
        size = static_cast<size_t>(std::snprintf(text, sizeof text, "date: %s\r\n", stamp.data()));
        second = instant;
        return *this;
    }
};

// Worker threads write headers too, so each thread keeps its own line and needs no lock.
thread_local DateLine dateLine;
} // namespace

// Starts a response. Output still buffered is flushed first, so an earlier head can't be mixed
// with this one. The version written is bounded: 1.0 stays 1.0, 1.7 becomes 1.1, 0.9 stays 0.9,
// and 2.0 becomes 1.0. The fixed headers follow the status line.
size_t Connection::result(uint8_t major, uint8_t minor, int code)
{
    const Descriptions &descriptions = Descriptions::instance();
    flush();
    int writtenMajor = major != 0 ? 1 : 0;
    int writtenMinor = minor;
    if (major == 1) writtenMinor = minor != 0 ? 1 : 0;
    if (major > 1) writtenMinor = minor;
    char line[256];
    int size = std::snprintf(line, sizeof line, "HTTP/%d.%d %d %s\r\n", writtenMajor, writtenMinor, code,
                             descriptions.get(code));
    size_t total = buffer(line, static_cast<size_t>(size));
    const std::string &fixed = _server->fixed().text();
    // The fixed text is copied as it stands, so it has to bring its own CR LF after every line.
    if (!fixed.empty()) total += buffer(fixed.data(), fixed.size());
    return total;
}

size_t Connection::result(const Features &features, int code)
{
    return result(features.major(), features.minor(), code);
}

// Gathers small pieces so that a head leaves in few socket writes. A piece that doesn't fit first
// flushes what is there, which keeps the bytes in order.
size_t Connection::buffer(const char *data, size_t size)
{
    if (_buffered + size > sizeof _output) flush();
    // A piece larger than the whole buffer goes straight to the socket. The test above has already
    // emptied the buffer in that case, so nothing is overtaken.
    if (size > sizeof _output)
    {
        _socket.write(data, size, true);
        return size;
    }
    std::memcpy(_output + _buffered, data, size);
    _buffered += size;
    return size;
}

void Connection::flush()
{
    if (_buffered == 0) return;
    _socket.write(_output, _buffered, true);
    _buffered = 0;
}

size_t Connection::write(const char *data, size_t size)
{
    // With nothing gathered, the body needs no second vector and skips the buffer altogether.
    if (_buffered == 0)
    {
        _socket.write(data, size, true);
        return size;
    }
    // what is buffered goes first, in the same call
    iovec vectors[2] = {{_output, _buffered}, {const_cast<char *>(data), size}};
    // An empty body is left out of the vector, so only the buffered head is written.
    _socket.write(vectors, size > 0 ? 2 : 1, true);
    _buffered = 0;
    return size;
}

size_t Connection::header(const char *line, size_t size)
{
    return buffer(line, size);
}

size_t Connection::header(const char *name, size_t namesize, const char *value, size_t valuesize)
{
    // The 4 counts ": " and CR LF: "content-length" with the value "6" takes 14 + 1 + 4 = 19
    // bytes.
    size_t total = namesize + valuesize + 4;
    if (_buffered + total <= sizeof _output)
    {
        char *p = _output + _buffered;
        std::memcpy(p, name, namesize);
        p += namesize;
        *p++ = ':';
        *p++ = ' ';
        std::memcpy(p, value, valuesize);
        p += valuesize;
        *p++ = '\r';
        *p++ = '\n';
        _buffered += total;
        return total;
    }
    // The line doesn't fit in the space left, so it goes in pieces through buffer(), which flushes
    // as needed between them. The total is the same on both paths.
    buffer(name, namesize);
    buffer(": ", 2);
    buffer(value, valuesize);
    buffer("\r\n", 2);
    return total;
}

// Adds the date and, if the request allows it, the keep-alive lines. It doesn't write the blank
// line that ends the head, so callers can still add headers.
size_t Connection::headers(const Features &features)
{
    Kestrow::Event::Loop *loop = _socket.loop();
    // a worker thread reads the system clock: the loop's time belongs to the loop thread
    time_t instant = loop && !_thread ? static_cast<time_t>(ev_now(loop->loop())) : time(nullptr);
    const DateLine &date = dateLine.at(instant);
    size_t total = buffer(date.text, date.size);
    if (features.keepalive())
    {
        static const char keepalive[] = "connection: keep-alive\r\nkeep-alive: timeout=5\r\n";
        total += buffer(keepalive, sizeof keepalive - 1);
    }
    return total;
}

size_t Connection::response(const Features &features, int code)
{
    // The last CR LF is the blank line that ends the head, so nothing may be added after this
    // text.
    static const char rest[] = "content-length: 0\r\ncache-control: no-cache, no-store, must-revalidate\r\n\r\n";
    size_t total = result(features, code);
    total += headers(features);
    total += buffer(rest, sizeof rest - 1);
    flush();
    finalize(features);
    return total;
}

size_t Connection::response(const Features &features, int code, const char *type, const char *data, size_t size)
{
    size_t total = result(features, code);
    total += headers(features);
    char length[32];
    int digits = std::snprintf(length, sizeof length, "%zu", size);
    total += header("content-length", 14, length, static_cast<size_t>(digits));
    total += header("content-type", 12, type, std::strlen(type));
    total += buffer(cacheControl, sizeof cacheControl - 1);
    total += buffer("\r\n", 2);
    // the head and the body leave in one call
    total += write(data, size);
    // finalize comes after the body has been handed to the socket, since it settles what becomes
    // of the connection once the response is written.
    finalize(features);
    return total;
}

// Writes a last response and ends the connection. The date and connection lines are written here
// because headers() could announce keep-alive. For "bad request" the content length is 11.
size_t Connection::close(uint8_t major, uint8_t minor, int code, const char *text)
{
    size_t size = std::strlen(text);
    size_t total = result(major, minor, code);
    Timestamp stamp(time(nullptr));
    total += header("date", 4, stamp.data(), stamp.size());
    char length[32];
    int digits = std::snprintf(length, sizeof length, "%zu", size);
    total += header("content-length", 14, length, static_cast<size_t>(digits));
    total += header("connection", 10, "close", 5);
    total += buffer(cacheControl, sizeof cacheControl - 1);
    total += buffer("\r\n", 2);
    total += write(text, size);
    close();
    return total;
}

size_t Connection::close(const Features &features, int code, const char *text)
{
    return close(features.major(), features.minor(), code, text);
}

// Writes one chunk: 26 bytes go out as "1a", CR LF, the data and CR LF, 32 bytes in all. A size of
// 0 writes the last chunk and so ends the body; don't pass an empty piece in mid-stream.
size_t Connection::chunk(const char *data, size_t size)
{
    // The head may still be in the buffer and has to leave before the first chunk.
    flush();
    char line[16];
    int digits = std::snprintf(line, sizeof line, "%x\r\n", static_cast<unsigned>(size & 0xffffffffu));
    if (size == 0)
    {
        static const char last[] = "0\r\n\r\n";
        _socket.write(last, sizeof last - 1, true);
        return sizeof last - 1;
    }
    iovec vectors[3] = {
        {line, static_cast<size_t>(digits)}, {const_cast<char *>(data), size}, {const_cast<char *>("\r\n"), 2}};
    _socket.write(vectors, 3, true);
    return static_cast<size_t>(digits) + size + 2;
}

size_t Connection::cookie(const char *name, size_t namesize, const char *value, size_t valuesize,
                          const char *attributes, size_t attributessize)
{
    // SetCookie throws on attributes with a line break before anything is buffered, so a refused
    // cookie leaves no partial line in the head.
    SetCookie line(name, namesize, value, valuesize, attributes, attributessize);
    return header("set-cookie", 10, line.value().data(), line.value().size());
}

} // namespace Httpd
} // namespace Kestrow
