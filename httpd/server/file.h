// Serving one file from disk with an entity tag and a content type: the path resolved and opened
// (only a regular file), its content read, and the response written. Used by the worker thread
// that owns the connection (Connection::filethread).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace Kestrow
{
namespace Httpd
{

class Connection;
class Features;

// a path resolved to its absolute form and opened; the status is that of the open descriptor
class Realpath
{
public:
    // throws std::runtime_error with the strerror text when the path cannot be resolved, opened or
    // examined, and "not a real file" for a directory or anything else that is no regular file
    explicit Realpath(const std::string &path);
    Realpath(const Realpath &) = delete;
    Realpath &operator=(const Realpath &) = delete;
    virtual ~Realpath();

    const char *path() const { return _path; }
    const struct stat &status() const { return _status; }
    int fd() const { return _fd; }

private:
    char *_path = nullptr;
    struct stat _status;
    int _fd = -1;
};

// '"', the MD5 digest of the bytes in 32 lower-case hexadecimal digits, '"'; throws the OpenSSL
// toolkit's std::runtime_error without OpenSSL
class ETag
{
public:
    ETag(const char *data, size_t size);
    virtual ~ETag() = default;

    const std::string &str() const { return _text; }

private:
    std::string _text;
};

class File
{
public:
    // the file is not owned and must outlive this object
    explicit File(const Realpath &file) : _file(&file) {}
    virtual ~File() = default;

    // writes the response: 304 when the request names the file's tag (or "*") and a time not
    // before its modification, else 200 with the content; a file that is shorter than its size
    // when read is answered 500 instead. Returns the bytes written; throws std::runtime_error
    // before anything is written
    size_t sendto(Connection *connection, const Features &features, const std::vector<std::string> &extra) const;

    // the content type by extension (.js, .html, .css), else libmagic's, else
    // "application/octet-stream"
    static std::string type(const char *path, const char *data, size_t size);

private:
    const Realpath *_file;
};

} // namespace Httpd
} // namespace Kestrow
