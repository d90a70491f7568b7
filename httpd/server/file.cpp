#include "httpd/server/file.h"

#include "httpd/magic/cookie.h"
#include "httpd/server/connection.h"
#include "httpd/server/features.h"
#include "httpd/server/method.h"
#include "httpd/server/timestamp.h"
#include "tls/openssl.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Kestrow
{
namespace Httpd
{

namespace
{
std::runtime_error failure(int code)
{
    return std::runtime_error(std::strerror(code));
}

// reads up to size bytes; fewer only when the file ended first
std::string contents(int fd, size_t size)
{
    std::string data(size, '\0');
    size_t got = 0;
    while (got < size)
    {
        ssize_t n = ::read(fd, &data[got], size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failure(errno);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}
} // namespace

Realpath::Realpath(const std::string &path)
{
    _path = realpath(path.c_str(), nullptr);
    if (_path == nullptr) throw failure(errno);
    // opened first and examined through the descriptor, so that what is checked is what is read;
    // without blocking, since opening a FIFO would wait for a writer
    _fd = ::open(_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (_fd < 0)
    {
        int code = errno;
        std::free(_path);
        throw failure(code);
    }
    if (fstat(_fd, &_status) != 0)
    {
        int code = errno;
        ::close(_fd);
        std::free(_path);
        throw failure(code);
    }
    if (!S_ISREG(_status.st_mode))
    {
        ::close(_fd);
        std::free(_path);
        // a FIFO would hang the worker, a device such as /dev/zero never ends
        throw std::runtime_error("not a real file");
    }
}

Realpath::~Realpath()
{
    ::close(_fd);
    std::free(_path);
}

ETag::ETag(const char *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    unsigned char digest[16];
    Kestrow::OpenSSL::MD5(reinterpret_cast<const unsigned char *>(data), size, digest);
    _text = "\"";
    for (unsigned char byte : digest)
    {
        _text += digits[byte >> 4];
        _text += digits[byte & 0xf];
    }
    _text += "\"";
}

std::string File::type(const char *path, const char *data, size_t size)
{
    const char *dot = std::strrchr(path, '.');
    if (dot != nullptr)
    {
        if (strcasecmp(dot, ".js") == 0) return "text/javascript";
        if (strcasecmp(dot, ".html") == 0) return "text/html";
        if (strcasecmp(dot, ".css") == 0) return "text/css";
    }
    // one cookie for every worker, one at a time: its text is copied before the lock goes
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static Kestrow::Magic::Cookie cookie(Kestrow::Magic::mime);
    // the bytes that are sent are typed, not whatever the path names by now
    const char *found = cookie.buffer(data, size);
    return found != nullptr ? std::string(found) : std::string("application/octet-stream");
}

size_t File::sendto(Connection *connection, const Features &features, const std::vector<std::string> &extra) const
{
    const struct stat &status = _file->status();
    std::string data = contents(_file->fd(), static_cast<size_t>(status.st_size));
    if (data.size() != static_cast<size_t>(status.st_size))
    {
        // the file shrank: a 200 would promise more bytes than there are
        return connection->close(features, 500, "file changed while read");
    }
    ETag tag(data.data(), data.size());

    bool modified = features.ifModifiedSince() < status.st_mtime;
    if (!features.etags().any() && features.etags().tags().count(tag.str()) == 0) modified = true;

    size_t total = connection->result(features, modified ? 200 : 304);
    total += connection->headers(features);
    Timestamp changed(status.st_mtime);
    total += connection->header("last-modified", 13, changed.data(), changed.size());
    total += connection->header("etag", 4, tag.str().data(), tag.str().size());
    total += connection->header("cache-control", 13, "no-cache", 8);
    if (!modified)
    {
        total += connection->header("content-length", 14, "0", 1);
        total += connection->buffer("\r\n", 2);
        connection->flush();
        connection->finalize(features);
        return total;
    }
    std::string type = File::type(_file->path(), data.data(), data.size());
    total += connection->header("content-type", 12, type.data(), type.size());
    std::string length = std::to_string(data.size());
    total += connection->header("content-length", 14, length.data(), length.size());
    for (const auto &line : extra)
    {
        total += connection->buffer(line.data(), line.size());
        total += connection->buffer("\r\n", 2);
    }
    total += connection->buffer("\r\n", 2);
    connection->flush();
    // a HEAD request gets the head alone: a body would be read as the next response
    if (features.method() != Method::HEAD) total += connection->write(data.data(), data.size());
    connection->finalize(features);
    return total;
}

} // namespace Httpd
} // namespace Kestrow
