#include "amqp/tcp/tcpconnected.h"
#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include "amqp/monitor.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpparent.h"

namespace AMQP
{

namespace
{

constexpr uint64_t InitialCapacity = 4096;

} // namespace

TcpConnected::TcpConnected(TcpExtState *state, TcpOutBuffer &&out)
    : TcpExtState(state), _out(std::move(out)), _in(InitialCapacity), _capacity(InitialCapacity)
{
    if (_out) _out.sendto(_socket);
    _parent->onIdle(this, _socket, _out ? readable | writable : readable);
}

bool TcpConnected::failed(ssize_t result, const char *message)
{
    if (result > 0) return false;
    if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (!_closed) _parent->onError(this, message, true);
    return true;
}

TcpState *TcpConnected::final(const Monitor &monitor)
{
    return monitor.valid() ? new TcpClosed(_parent) : nullptr;
}

TcpState *TcpConnected::process(const Monitor &monitor, int fd, int events)
{
    if (fd != _socket || _socket == -1) return this;
    if ((events & writable) != 0)
    {
        ssize_t result = _out.sendto(_socket);
        if (result < 0 && failed(result, "connection lost")) return final(monitor);
        // a readable event waits for the next call while output is still queued
        if (_out) return this;
        if (_closed) shutdown(_socket, SHUT_WR);
        _parent->onIdle(this, _socket, readable);
    }
    if ((events & readable) == 0) return this;

    if (_closed)
    {
        // the connection has ended its side: what still comes is read and dropped until the
        // end of stream, so that a failed parse is not reported again for the same bytes
        char scratch[16384];
        ssize_t result = ::read(_socket, scratch, sizeof scratch);
        if (failed(result, "connection lost")) return final(monitor);
        return this;
    }

    uint64_t expected = std::max<uint64_t>(_parent->expected(), 1);
    if (expected > _capacity)
    {
        // only without a negotiated maximum can a frame outgrow the buffer
        if (expected > FrameLimit)
        {
            failed(0, "frame size exceeded");
            return final(monitor);
        }
        _in.reallocate(expected);
        _capacity = expected;
    }
    // as much as the buffer takes: one read usually brings many frames
    ssize_t result = _in.receivefrom(_socket, _capacity);
    if (failed(result, "connection lost")) return final(monitor);
    if (result < 0 || _in.size() < expected) return this;

    // the parser may destroy this state (or the whole connection): the bytes it reads belong
    // to the holder on this stack, not to the state. What the callbacks send meanwhile is
    // gathered and written at once afterwards.
    TcpInBuffer holder(std::move(_in));
    _holding = true;
    uint64_t consumed = _parent->onReceived(this, holder);
    if (!monitor.valid()) return nullptr;
    _holding = false;
    holder.shrink(consumed);
    _in = std::move(holder);
    if (_pending != 0)
    {
        _in.reallocate(_pending);
        _capacity = std::max<uint64_t>(_pending, _in.size());
        _pending = 0;
    }
    if (!_gathering && !drain())
    {
        if (!_closed) _parent->onError(this, "connection lost", true);
        return final(monitor);
    }
    // a header that announces a frame past the limit fails now, not when more bytes come
    if (!_closed && _parent->expected() > FrameLimit)
    {
        failed(0, "frame size exceeded");
        return final(monitor);
    }
    return this;
}

bool TcpConnected::drain()
{
    if (!_out) return true;
    ssize_t written = _out.sendto(_socket);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (_out)
        _parent->onIdle(this, _socket, readable | writable);
    else if (_closed)
        shutdown(_socket, SHUT_WR);
    return true;
}

void TcpConnected::release()
{
    if (!_gathering) return;
    _gathering = false;
    if (_holding) return;
    // a failure here is not reported from inside the caller's batch: the queue stays, and the
    // write that the socket's next event brings reports it
    if (!drain()) _parent->onIdle(this, _socket, readable | writable);
}

void TcpConnected::send(const char *data, unsigned long size)
{
    sendShared(data, size, nullptr);
}

void TcpConnected::sendShared(const char *data, unsigned long size, const std::shared_ptr<const void> &owner)
{
    if (_closed || size == 0) return;
    if (_out || _holding || _gathering)
    {
        _out.add(data, size, owner);
        return;
    }
    ssize_t result = ::send(_socket, data, size, MSG_NOSIGNAL);
    size_t written = result > 0 ? size_t(result) : 0;
    if (written == size) return;
    // a failure shows at the next write, when the queue is written
    _out.add(data + written, size - written, owner);
    _parent->onIdle(this, _socket, readable | writable);
}

void TcpConnected::close()
{
    if (_closed) return;
    _closed = true;
    if (_out) return;
    shutdown(_socket, SHUT_WR);
    _parent->onIdle(this, _socket, readable);
}

void TcpConnected::maxframe(unsigned long size)
{
    // no limit (0) keeps the buffer and lets it grow with the frames; a huge limit is not
    // allocated ahead, the buffer grows to the frames that come
    uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(size, InitialCapacity), 1u << 20);
    if (size == 0) capacity = std::max<uint64_t>(_capacity, InitialCapacity);
    _pending = capacity;
}

} // namespace AMQP
