// Test helper: reads one HTTP response from a blocking client socket.
#pragma once

#include "httpd/network/tests/loopback.h"

#include <strings.h>

#include <cstdlib>
#include <map>
#include <string>

namespace Kestrow
{
namespace Httpd
{
namespace Testing
{

struct Response
{
    std::string status;                              // the status line without CR LF; empty when nothing came
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;
    bool closed = false; // the server closed the connection after it

    bool has(const std::string &name) const { return headers.count(name) != 0; }
    std::string get(const std::string &name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// reads a response; the body is framed by content-length, by chunks, or by the end of the stream
class Reader
{
public:
    explicit Reader(Kestrow::Network::Testing::Client &client) : _client(client) {}

    Response read(double seconds = 10.)
    {
        Response response;
        size_t end;
        while ((end = _pending.find("\r\n\r\n", _start)) == std::string::npos)
        {
            if (!more(seconds)) return response;
        }
        std::string head = _pending.substr(_start, end + 2 - _start);
        consume(end + 4 - _start);
        size_t eol = head.find("\r\n");
        response.status = head.substr(0, eol);
        for (size_t at = eol + 2; at < head.size();)
        {
            size_t next = head.find("\r\n", at);
            std::string line = head.substr(at, next - at);
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t value = line.find_first_not_of(' ', colon + 1);
            response.headers.emplace(name, value == std::string::npos ? "" : line.substr(value));
            at = next + 2;
        }
        if (response.status.find(" 100 ") != std::string::npos) return response;
        if (response.has("content-length"))
        {
            size_t length = std::strtoul(response.get("content-length").c_str(), nullptr, 10);
            while (available() < length)
            {
                if (!more(seconds)) break;
            }
            response.body = _pending.substr(_start, length);
            consume(response.body.size());
        }
        else
        {
            while (more(seconds))
            {}
            response.body = _pending.substr(_start);
            consume(response.body.size());
        }
        // a closed connection shows at once; an open one stays silent
        if (available() == 0 && !_client.eof() && _client.readable(0.05))
        {
            std::string rest = _client.receive(0.05);
            _pending += rest;
        }
        response.closed = _client.eof();
        return response;
    }

    // bytes that came after the last response
    std::string pending() const { return _pending.substr(_start); }

private:
    size_t available() const { return _pending.size() - _start; }

    // takes n bytes off the front: the rest moves only now and then, not for each of many
    // pipelined answers
    void consume(size_t n)
    {
        _start += n;
        if (_start < 1024 * 1024 && _start < _pending.size()) return;
        _pending.erase(0, _start);
        _start = 0;
    }

    bool more(double seconds)
    {
        if (_client.eof() || !_client.readable(seconds)) return false;
        std::string got = _client.receive(0.001);
        _pending += got;
        return !got.empty() || !_client.eof();
    }

    Kestrow::Network::Testing::Client &_client;
    std::string _pending;
    size_t _start = 0; // where the unread part of _pending begins
};

} // namespace Testing
} // namespace Httpd
} // namespace Kestrow
