/*
 * Runs an upgraded connection from its 101 answer to its end. Input first loses the request head,
 * then is cut into frames, unmasked in place and turned into endpoint calls; output goes through
 * one routine that puts a frame head before the payload. The state only moves forward, from Open
 * through Closing to Closed or straight to Closed, and decides what is still sent and reported.
 * The monitors tell whether an object outlived an endpoint call.
 */
#include "httpd/server/websocket.h"

#include "base/event/monitor.h"
#include "httpd/server/endpoint.h"
#include "httpd/server/header.h"
#include "httpd/server/server.h"
#include "httpd/server/wsframes.h"

#include <sys/uio.h>

#include <exception>
#include <string>

namespace Kestrow
{
namespace Httpd
{

WebSocket::WebSocket(Server *server, Kestrow::Network::TcpSocket &&socket, const Header &head,
                     const std::string &confirmation, Endpoint *endpoint)
    : _socket(std::move(socket)), _endpoint(endpoint), _server(server), _skip(head.size())
{
    _socket.handler(this);
    std::string answer = "HTTP/1.1 101 Changing protocols\r\n";
    answer += server->fixed().text();
    answer += "Upgrade: websocket\r\nConnection: upgrade\r\n";
    answer += confirmation;
    answer += WS::Protocol(head).text();
    answer += "\r\n";
    // Written before the endpoint hears of the connection, so that frames it sends from
    // onConnected follow the 101 answer.
    _socket.write(answer.data(), answer.size());

    Kestrow::Event::Monitor monitor(this);
    _endpoint->onConnected(this, head);
    // frames that came with the head in the same read are read now
    if (monitor.valid()) _socket.report();
}

WebSocket::~WebSocket()
{
    // Gives back the place taken over from the HTTP connection. A constructor that throws does not
    // come here; Connection::accept gives the place back then.
    _server->decrement();
}

size_t WebSocket::send(uint8_t opcode, const char *data, size_t size, bool final)
{
    WS::Command command(opcode, size, final);
    // Head and payload go out in one write without being joined first. An empty payload is left
    // out, since data may be null, as it is for a ping.
    iovec vectors[2] = {{const_cast<char *>(command.data()), command.size()}, {const_cast<char *>(data), size}};
    return _socket.write(vectors, size > 0 ? 2 : 1);
}

size_t WebSocket::frame(uint8_t opcode, const char *data, size_t size, bool final)
{
    if (_state != Open) return 0;
    return send(opcode, data, size, final);
}

void WebSocket::ping()
{
    if (_state == Open) send(WS::Ping, nullptr, 0, true);
}

bool WebSocket::close(uint16_t code)
{
    if (_state == Closing) return true;
    if (_state == Closed) return false;
    // Set before the send, so that frame() and ping() add nothing after the close frame.
    _state = Closing;
    // The high byte goes first: 1002 is 0x03ea and is sent as 03 ea.
    char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    send(WS::Close, bytes, code != 0 ? 2 : 0, true);
    return true;
}

void WebSocket::refuse(Kestrow::Network::Buffer *buffer, uint16_t code)
{
    if (_state == Closed) return;
    char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    // In Closing this side has already sent its close frame, so no second one follows.
    if (_state == Open) send(WS::Close, bytes, 2, true);
    _state = Closed;
    _socket.close();
    size_t size = buffer->size();
    const char *data = size > 0 ? buffer->buffer(0, size) : nullptr;
    Kestrow::Event::Monitor monitor(this);
    _endpoint->onError(this, "Websocket received invalid data", data, size);
    if (monitor.valid()) _endpoint->onClosed(this);
}

void WebSocket::onData(Kestrow::Network::TcpSocket *, Kestrow::Network::Buffer *buffer)
{
    if (_skip > 0)
    {
        // The head may leave the input in several steps: with 300 bytes to skip and 200 buffered,
        // 200 go now and 100 at the next call.
        size_t skipped = _skip < buffer->size() ? _skip : buffer->size();
        buffer->shrink(skipped);
        _skip -= skipped;
    }
    Kestrow::Event::Monitor monitor(buffer);
    try
    {
        frames(buffer);
    }
    catch (const std::exception &)
    {
        // for instance no memory for a frame: the connection goes, the process stays
        refuse(buffer, WS::internalError);
    }
    // nothing of a closed WebSocket is read any more
    if (monitor.valid() && _state == Closed) buffer->shrink(buffer->size());
}

void WebSocket::frames(Kestrow::Network::Buffer *buffer)
{
    Kestrow::Event::Monitor monitor(buffer);
    // a peer that sends and does not read waits with the rest until the answers (pongs, echoes)
    // have gone: the socket reports it again then
    while (_state != Closed && buffer->size() >= 2 && !_socket.congested())
    {
        WS::Fragment fragment(*buffer);
        if (!fragment.head()) return;
        if (fragment.refused() != 0) return refuse(buffer, fragment.refused());
        // Adds what earlier fragments left in _message, so that many small fragments cannot pass
        // the limit together. Control frames are not collected and do not count.
        if (fragment.opcode() <= WS::Data && _message.size() + fragment.length() > WS::messageLimit)
        {
            return refuse(buffer, WS::tooBig);
        }
        // Waits before unmasking, because the exclusive-or changes the input in place: done again
        // at the next report, it would mask the bytes once more.
        if (buffer->size() < fragment.total()) return;

        char *bytes = buffer->buffer(0, fragment.total());
        // The key is the last four bytes of the head. With a 100-byte payload the head has 6
        // bytes, so the key starts at 2 and the payload at 6.
        const char *key = bytes + fragment.headSize() - 4;
        char *payload = bytes + fragment.headSize();
        for (uint64_t i = 0; i < fragment.length(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);

        received(fragment.opcode(), fragment.final(), payload, fragment.length());
        // the socket, and its input with it, goes only when the socket ends: never inside a call
        if (!monitor.valid()) return;
        // Removed only after the endpoint call, since payload points into this buffer.
        buffer->shrink(fragment.total());
    }
}

void WebSocket::received(uint8_t opcode, bool final, const char *payload, size_t size)
{
    switch (opcode)
    {
    case WS::Ping:
        if (_state != Open) return;
        send(WS::Pong, payload, size, true);
        _endpoint->onPing(this);
        return;
    case WS::Pong:
        if (_state != Closed) _endpoint->onPong(this);
        return;
    case WS::Continuation:
    case WS::Text:
    case WS::Data:
        if (_state == Closed) return;
        if (!final)
        {
            _message.append(payload, size);
            return;
        }
        // Nothing was collected, so this payload is the whole message and is handed over from the
        // input without a copy.
        if (_message.size() == 0)
        {
            _endpoint->onMessage(this, payload, size);
            return;
        }
        {
            _message.append(payload, size);
            size_t total = _message.size();
            std::string whole(total, '\0');
            _message.copyto(&whole[0], 0, total);
            // Emptied before the endpoint is called, so that the next message starts from nothing.
            _message.shrink(total);
            _endpoint->onMessage(this, whole.data(), whole.size());
        }
        return;
    case WS::Close:
        if (_state == Closed) return;
        // Sends the peer's code and reason back. In Closing the peer's frame answers ours, and
        // nothing more is sent.
        if (_state == Open) send(WS::Close, payload, size, true);
        _state = Closed;
        _socket.close();
        _endpoint->onClosed(this);
        return;
    default: return;
    }
}

void WebSocket::onClosed(Kestrow::Network::TcpSocket *)
{
    // Already Closed after a completed handshake or a refusal; the endpoint was told then and is
    // not told twice.
    if (_state != Closed)
    {
        _state = Closed;
        _endpoint->onClosed(this);
    }
    delete this;
}

void WebSocket::onLost(Kestrow::Network::TcpSocket *)
{
    if (_state != Closed)
    {
        _state = Closed;
        Kestrow::Event::Monitor monitor(this);
        _endpoint->onError(this, "Websocket is prematurely closed", nullptr, 0);
        // If the object went during onError, neither the next call nor the delete may touch it.
        if (!monitor.valid()) return;
        _endpoint->onClosed(this);
    }
    delete this;
}

} // namespace Httpd
} // namespace Kestrow
