#include "httpd/server/connection.h"

#include "base/event/monitor.h"
#include "httpd/network/buffer.h"
#include "httpd/network/proxyheader.h"
#include "httpd/server/collector.h"
#include "httpd/server/features.h"
#include "httpd/server/handler.h"
#include "httpd/server/header.h"
#include "httpd/server/server.h"

#include <ev.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace Kestrow
{
namespace Httpd
{

namespace
{
// seconds without activity before a waiting connection is answered 408
const double idleLimit = 5.0;

// the longest request head, and the longest chunk-size line
const size_t headLimit = 64 * 1024;
const size_t chunkLineLimit = 1024;

// body pieces larger than this count as activity
const size_t activePiece = 4096;
} // namespace

Connection::Connection(Server *server, Kestrow::Event::Loop *loop, Kestrow::Network::TcpSocket *listener,
                       const Kestrow::OpenSSL::SslContext *context, Kestrow::Httpd::Handler *handler)
    : Premature(loop, listener), _handler(handler), _server(server), _activity(ev_now(loop->loop())),
      _timer(loop->loop(), this, idleLimit, 1.0), _secure(context != nullptr)
{
    _state = context ? Handshake : Idle;
    _handler->onConnected(this);

    for (const auto &range : _server->trusted())
    {
        if (!range.contains(_peer.address())) continue;
        try
        {
            Kestrow::Network::ProxyHeader header(&_socket, 1.0);
            assign(header);
        }
        catch (const std::runtime_error &error)
        {
            _handler->onError(this, error.what());
            throw;
        }
        break;
    }

    // TLS comes with its socket watcher; a connection that should be secure but cannot be is
    // closed rather than served in the clear
    if (context != nullptr && _state != Closed && !_socket.startTls(*context, 60.0, nullptr)) Premature::close();
}

Connection::~Connection()
{
    _timer.stop();
}

double Connection::now() const
{
    // a worker must not read the loop's time, which the loop thread keeps changing
    return _thread ? ev_time() : ev_now(_socket.loop()->loop());
}

void Connection::assign(const Kestrow::Network::ProxyHeader &header)
{
    _handler->onProxied(this, header);
    if (header.command() != Kestrow::Network::ProxyHeader::Proxy) return;
    _local = Kestrow::Network::SocketAddress(header);
    _peer = Kestrow::Network::PeerAddress(header);
    if (!_secure) _secure = header.secure();
}

bool Connection::close()
{
    _receiver = nullptr;
    return Premature::close();
}

void Connection::onSecured(Kestrow::Network::TcpSocket *)
{
    if (_state == Handshake) _state = Idle;
}

void Connection::onData(Kestrow::Network::TcpSocket *, Kestrow::Network::Buffer *buffer)
{
    // a callback may delete this connection, and with it the socket and its buffer; an upgrade
    // deletes the connection but hands the socket and its buffer on
    Kestrow::Event::Monitor monitor(buffer);
    Kestrow::Event::Monitor self(this);
    while (buffer->size() > 0)
    {
        // a peer that sends and does not read waits with the rest until its answers have gone:
        // the socket reports it again then
        if (_socket.congested()) return;
        size_t consumed = 0;
        switch (_state)
        {
        case Handshake:
        case Idle: consumed = onHead(buffer); break;
        case ChunkSize: consumed = onChunkSize(buffer); break;
        case ChunkData: consumed = onChunkData(buffer); break;
        case Body: consumed = onBody(buffer); break;
        case Closed: consumed = buffer->size(); break;
        default: consumed = onUnexpected(buffer); break;
        }
        if (!monitor.valid() || !self.valid()) return;
        if (consumed == 0) return;
        buffer->shrink(consumed);
        // a worker owns the connection now: the rest waits until it hands it back
        if (_thread) return;
    }
}

size_t Connection::refuse(Kestrow::Network::Buffer *buffer, const char *message)
{
    Kestrow::Event::Monitor monitor(buffer);
    _handler->onError(this, message);
    if (!monitor.valid()) return 0;
    close(1, 0, 400, "bad request");
    return monitor.valid() ? buffer->size() : 0;
}

size_t Connection::onHead(Kestrow::Network::Buffer *buffer)
{
    // the search goes on where the last one ended, so a head that trickles in costs linear time
    size_t start = _searched > 4 ? _searched : 4;
    size_t end = buffer->find("\r\n\r\n", start, 4);
    if (end == Kestrow::Network::Buffer::npos)
    {
        if (buffer->size() > headLimit) return refuse(buffer, "request head too large");
        _searched = buffer->size() > 3 ? buffer->size() - 3 : 0;
        return 0;
    }
    _searched = 0;
    size_t size = end + 4;
    if (size > headLimit) return refuse(buffer, "request head too large");

    // a handler may delete the connection (accept does) and throw afterwards; an upgrade keeps the
    // buffer, which goes on with the socket
    Kestrow::Event::Monitor monitor(buffer);
    Kestrow::Event::Monitor self(this);
    try
    {
        Header header(buffer->buffer(0, size), size);
        if (header.websocket())
        {
            _state = Pending;
            _handler->onUpgrade(this, header);
            return monitor.valid() && self.valid() ? size : 0;
        }
        if (header.method().id() == Method::GET || header.method().id() == Method::HEAD)
        {
            _state = Pending;
            Collector *receiver =
                header.method().id() == Method::GET ? _handler->onFetch(this, header) : _handler->onHead(this, header);
            if (!monitor.valid()) return 0;
            // a worker started by the handler owns the state from now on
            if (!_thread && (_state == Pending || _state == Unexpected)) _receiver = receiver;
            return size;
        }

        bool chunked = header.chunked();
        _state = chunked ? ChunkSize : Body;
        _remaining = 0;
        _afterchunk = false;
        int length = chunked ? 0 : header.contentLength();
        Collector *collector = _handler->onHeader(this, header);
        if (!monitor.valid()) return 0;
        if (collector == nullptr)
        {
            close(Features(header), 404, "");
            return monitor.valid() ? size : 0;
        }
        _collector = collector;
        if (length < 0)
        {
            // no body of a negative size: the rest of the stream could not be read in step
            _collector = nullptr;
            collector->onAborted(this);
            return refuse(buffer, "invalid content-length");
        }
        _remaining = static_cast<uint64_t>(length);
        if (header.expect100continue())
        {
            result(header.version().major(), header.version().minor(), 100);
            this->buffer("\r\n", 2);
            flush();
        }
        if (_state == Body && _remaining == 0) completed(buffer);
        return monitor.valid() ? size : 0;
    }
    catch (const std::runtime_error &error)
    {
        if (!monitor.valid() || !self.valid()) return 0;
        return refuse(buffer, error.what());
    }
}

void Connection::completed(Kestrow::Network::Buffer *buffer)
{
    _state = Pending;
    Collector *collector = _collector;
    _collector = nullptr;
    Kestrow::Event::Monitor monitor(buffer);
    Collector *receiver = collector->onCompleted(this);
    if (monitor.valid() && !_thread && (_state == Pending || _state == Unexpected)) _receiver = receiver;
}

size_t Connection::onBody(Kestrow::Network::Buffer *buffer)
{
    iovec piece;
    if (buffer->copyto(&piece, 1, 0, _remaining) == 0) return 0;
    Kestrow::Event::Monitor monitor(buffer);
    _collector->onData(this, static_cast<const char *>(piece.iov_base), piece.iov_len);
    if (!monitor.valid()) return 0;
    // a collector that closed the connection (507) stops the body here
    if (_state != Body) return piece.iov_len;
    if (piece.iov_len > activePiece) _activity = now();
    _remaining -= piece.iov_len;
    if (_remaining == 0) completed(buffer);
    return monitor.valid() ? piece.iov_len : 0;
}

size_t Connection::onChunkSize(Kestrow::Network::Buffer *buffer)
{
    size_t offset = 0;
    if (_afterchunk)
    {
        if (buffer->size() < 2) return 0;
        char crlf[2];
        buffer->copyto(crlf, 0, 2);
        if (crlf[0] != '\r' || crlf[1] != '\n') return refuse(buffer, "chunk data not followed by CR LF");
        offset = 2;
    }
    size_t eol = buffer->find("\r\n", offset, 2);
    if (eol == Kestrow::Network::Buffer::npos)
    {
        if (buffer->size() - offset > chunkLineLimit) return refuse(buffer, "chunk size line too long");
        return 0;
    }
    if (eol - offset > chunkLineLimit) return refuse(buffer, "chunk size line too long");
    // an empty line has no size, and copying 0 bytes would copy everything after it
    if (eol == offset) return refuse(buffer, "invalid chunk size");

    char line[chunkLineLimit];
    size_t length = buffer->copyto(line, offset, eol - offset);
    uint64_t size = 0;
    size_t digits = 0;
    while (digits < length && std::isxdigit(static_cast<unsigned char>(line[digits])))
    {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
        size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        // more than sixteen digits would wrap
        if (++digits > 16) return refuse(buffer, "chunk size too large");
    }
    if (digits == 0) return refuse(buffer, "invalid chunk size");

    if (size > 0)
    {
        _afterchunk = false;
        _state = ChunkData;
        _remaining = size;
        return eol + 2;
    }

    // the last chunk: nothing but the empty line may follow
    if (buffer->size() < eol + 4) return 0;
    char crlf[2];
    buffer->copyto(crlf, eol + 2, 2);
    if (crlf[0] != '\r' || crlf[1] != '\n') return refuse(buffer, "invalid end of chunked body");
    _afterchunk = false;
    Kestrow::Event::Monitor monitor(buffer);
    completed(buffer);
    return monitor.valid() ? eol + 4 : 0;
}

size_t Connection::onChunkData(Kestrow::Network::Buffer *buffer)
{
    iovec piece;
    if (buffer->copyto(&piece, 1, 0, _remaining) == 0) return 0;
    Kestrow::Event::Monitor monitor(buffer);
    _collector->onData(this, static_cast<const char *>(piece.iov_base), piece.iov_len);
    if (!monitor.valid()) return 0;
    if (_state != ChunkData) return piece.iov_len;
    if (piece.iov_len > activePiece) _activity = now();
    _remaining -= piece.iov_len;
    if (_remaining == 0)
    {
        _state = ChunkSize;
        _afterchunk = true;
    }
    return piece.iov_len;
}

size_t Connection::onUnexpected(Kestrow::Network::Buffer *buffer)
{
    // requests are not pipelined: this is answered 400 once the pending response is done
    if (_state == Pending) _state = Unexpected;
    if (_receiver == nullptr) return buffer->size();
    Kestrow::Event::Monitor monitor(buffer);
    iovec vectors[16];
    size_t count = buffer->copyto(vectors, 16, 0, 0);
    size_t consumed = 0;
    for (size_t i = 0; i < count && _receiver != nullptr; ++i)
    {
        _receiver->onData(this, static_cast<const char *>(vectors[i].iov_base), vectors[i].iov_len);
        if (!monitor.valid()) return 0;
        consumed += vectors[i].iov_len;
    }
    return _receiver ? consumed : buffer->size();
}

void Connection::finalize(const Features &features)
{
    _activity = now();
    _receiver = nullptr;
    if (_state == Unexpected)
    {
        close(1, 0, 400, "bad request");
        return;
    }
    if (_state == Disconnected)
    {
        delete this;
        return;
    }
    // a connection that is closing stays so
    if (_state == Closed) return;
    if (!features.keepalive() && Premature::close()) return;
    _state = Idle;
    _searched = 0;
}

void Connection::onExpired()
{
    // a peer that does not take its output is dropped by the socket; while the connection waits
    // for that output to go, with requests still unread, it is not idle
    if (_thread || _state >= Closed || _socket.congested()) return;
    if (now() < _activity + idleLimit) return;
    if (_state != Handshake)
    {
        close(1, 0, 408, "connection timeout");
        return;
    }
    end();
}

void Connection::end()
{
    _server->decrement();
    Collector *collector = _collector;
    _collector = nullptr;
    if (collector != nullptr) collector->onAborted(this);
    delete this;
}

void Connection::onClosed(Kestrow::Network::TcpSocket *)
{
    end();
}

void Connection::onLost(Kestrow::Network::TcpSocket *)
{
    if (_state < Pending) return end();
    _server->decrement();
    _state = Disconnected;
    if (_receiver == nullptr) return; // the response still to come deletes the connection
    Collector *receiver = _receiver;
    _receiver = nullptr;
    // a receiver that answers anyway deletes the connection with its answer
    Kestrow::Event::Monitor monitor(this);
    receiver->onCompleted(this);
    if (monitor.valid()) delete this;
}

} // namespace Httpd
} // namespace Kestrow
