#include "amqp/tcp/sslconnected.h"
#include <algorithm>
#include <climits>
#include "amqp/monitor.h"
#include "amqp/tcp/callout.h"
#include "amqp/tcp/poll.h"
#include "amqp/tcp/sslerrorprinter.h"
#include "amqp/tcp/sslshutdown.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcpconnected.h"
#include "amqp/tcp/tcphandler.h"
#include "amqp/tcp/tcpparent.h"

namespace AMQP
{

namespace
{

constexpr uint64_t InitialCapacity = 4096;

// reads and writes of one event: a turn reads a record (or writes what waits), and a steady
// stream must not keep the loop from its timers and other watchers
constexpr int Turns = 4;

int clamp(uint64_t size)
{
    return size > uint64_t(INT_MAX) ? INT_MAX : int(size);
}

} // namespace

SslConnected::SslConnected(TcpExtState *state, SslWrapper &&ssl, TcpOutBuffer &&out)
    : TcpExtState(state), _ssl(std::move(ssl)), _out(std::move(out)), _in(InitialCapacity),
      _state(_out ? writing : idle), _capacity(InitialCapacity)
{
    watch();
}

void SslConnected::watch()
{
    _parent->onIdle(this, _socket, _out ? readable | writable : readable);
}

TcpState *SslConnected::fail(const Monitor &monitor, const char *message)
{
    _state = broken;
    // a closed connection ends quietly
    if (!_closed) callOut([&] { _parent->onError(this, message, true); });
    return monitor.valid() ? new TcpClosed(_parent) : nullptr;
}

TcpState *SslConnected::process(const Monitor &monitor, int fd, int events)
{
    if (fd != _socket || _socket == -1) return this;
    std::string failure;
    try
    {
        if (_state != broken) return run(monitor, events);
        if (_failure.empty()) return new TcpClosed(_parent);
        failure = std::move(_failure);
        _failure.clear();
    }
    catch (const Escaped &escaped)
    {
        // a callback threw: on to whoever runs the loop, as over a plain socket; this state
        // may be gone
        std::rethrow_exception(escaped.error);
    }
    catch (const std::exception &error)
    {
        // a function missing from the library, or no memory: the connection fails, the loop
        // goes on
        failure = error.what();
    }
    try
    {
        return fail(monitor, failure.c_str());
    }
    catch (const Escaped &escaped)
    {
        std::rethrow_exception(escaped.error);
    }
}

TcpState *SslConnected::run(const Monitor &monitor, int events)
{
    Step step = Step::none;
    switch (_state)
    {
    case writing: step = Step::write; break;
    case reading: step = Step::read; break;
    default:
        // decrypted bytes that the library still holds wait for no event of the socket
        if ((events & readable) != 0 || OpenSSL::SSL_pending(_ssl) > 0)
            step = Step::read;
        else if (_out)
            step = Step::write;
        else
            return proceed();
    }
    for (int turn = 0; turn < Turns; ++turn)
    {
        TcpState *next = step == Step::read ? receive(monitor) : write(monitor);
        if (next != this || _next == Step::none) return next;
        step = _next;
    }
    // more to do: the socket is writable, so the loop calls again once it has run the rest
    _parent->onIdle(this, _socket, readable | writable);
    return this;
}

TcpState *SslConnected::write(const Monitor &monitor)
{
    _state = idle;
    _next = Step::none;
    while (_out)
    {
        OpenSSL::ERR_clear_error();
        // a write that must be repeated repeats the same front bytes (more may follow them)
        const char *data = nullptr;
        size_t size = _out.front(data);
        int result = OpenSSL::SSL_write(_ssl, data, clamp(size));
        if (result <= 0) return repeat(monitor, writing, result);
        _out.shrink(size_t(result));
        if (Poll(_socket).readable())
        {
            _next = Step::read;
            return this;
        }
    }
    return proceed();
}

TcpState *SslConnected::receive(const Monitor &monitor)
{
    _next = Step::none;
    while (true)
    {
        _state = idle;
        uint64_t expected = std::max<uint64_t>(_parent->expected(), 1);
        if (expected > _capacity)
        {
            // only without a negotiated maximum can a frame outgrow the buffer
            if (expected > TcpConnected::FrameLimit) return fail(monitor, "frame size exceeded");
            _in.reallocate(expected);
            _capacity = expected;
        }
        if (_in.size() < expected)
        {
            // as much as the buffer takes: one record often holds many frames
            OpenSSL::ERR_clear_error();
            int result = OpenSSL::SSL_read(_ssl, _in.tail(), clamp(_capacity - _in.size()));
            if (result <= 0) return repeat(monitor, reading, result);
            _in.added(size_t(result));
        }
        if (_in.size() >= expected && !_closed)
        {
            // the parser may destroy this state (or the whole connection): the bytes it reads
            // belong to the holder on this stack. What the callbacks send is written afterwards.
            TcpInBuffer holder(std::move(_in));
            _holding = true;
            uint64_t consumed = 0;
            try
            {
                consumed = _parent->onReceived(this, holder);
            }
            catch (...)
            {
                // a callback threw. When the connection still stands, so does this state, but
                // its input went with the holder: the next event ends it.
                if (monitor.valid())
                {
                    _state = broken;
                    _failure = "connection lost";
                }
                throw Escaped{std::current_exception()};
            }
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
            if (std::max<uint64_t>(_parent->expected(), 1) <= _in.size())
            {
                // the connection left a whole frame: it has ended, also when a callback closed
                // it at once and retired this state. The rest of the record is dropped, not
                // handed again and again to a parser that takes nothing.
                _closed = true;
                _in.shrink(_in.size());
            }
            if (!_closed && _parent->expected() > TcpConnected::FrameLimit) return fail(monitor, "frame size exceeded");
        }
        else if (_closed)
        {
            // the connection has ended its side: what still comes is dropped
            _in.shrink(_in.size());
        }
        if (_state != idle) return this;
        if (OpenSSL::SSL_pending(_ssl) < 1)
        {
            if (!_out) return proceed();
            _next = Step::write;
            return this;
        }
    }
}

TcpState *SslConnected::proceed()
{
    if (_out)
    {
        _parent->onIdle(this, _socket, readable | writable);
        return this;
    }
    if (_closed) return new SslShutdown(this, std::move(_ssl));
    _parent->onIdle(this, _socket, readable);
    return this;
}

bool SslConnected::classify(State operation, int error)
{
    switch (error)
    {
    case OpenSSL::SSL_ERROR_WANT_WRITE:
        _state = operation;
        _parent->onIdle(this, _socket, readable | writable);
        return true;
    case OpenSSL::SSL_ERROR_NONE:
        _state = idle;
        watch();
        return true;
    case OpenSSL::SSL_ERROR_WANT_READ:
        _state = operation;
        _parent->onIdle(this, _socket, readable);
        return true;
    default: _state = broken; return false;
    }
}

TcpState *SslConnected::repeat(const Monitor &monitor, State operation, int result)
{
    int error = OpenSSL::SSL_get_error(_ssl, result);
    if (classify(operation, error))
    {
        if (_closed && _state == idle) return new SslShutdown(this, std::move(_ssl));
        return this;
    }
    SslErrorPrinter printer(error);
    return fail(monitor, printer.data());
}

void SslConnected::send(const char *data, unsigned long size)
{
    sendShared(data, size, nullptr);
}

void SslConnected::sendShared(const char *data, unsigned long size, const std::shared_ptr<const void> &owner)
{
    if (_closed || size == 0) return;
    if (_state != idle || _out || _holding)
    {
        _out.add(data, size, owner);
        return;
    }
    try
    {
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_write(_ssl, data, clamp(size));
        if (result > 0)
        {
            if (size_t(result) >= size) return;
            // more than one call takes (an int counts the bytes): the rest waits for the next write
            _out.add(data + result, size - size_t(result), owner);
            _parent->onIdle(this, _socket, readable | writable);
            return;
        }
        // the library takes all or nothing: everything waits for the next write
        _out.add(data, size, owner);
        int error = OpenSSL::SSL_get_error(_ssl, result);
        if (classify(writing, error)) return;
        _failure = SslErrorPrinter(error).data();
    }
    catch (const std::exception &error)
    {
        _out.add(data, size, owner);
        _state = broken;
        _failure = error.what();
    }
    // reported at the next event, not inside the sender's call
    _parent->onIdle(this, _socket, readable | writable);
}

void SslConnected::close()
{
    if (_closed) return;
    _closed = true;
    if (_state == idle) _parent->onIdle(this, _socket, readable | writable);
}

void SslConnected::maxframe(unsigned long size)
{
    // as the plain connected state: no limit (0) keeps the buffer and lets it grow with the
    // frames; a huge limit is not allocated ahead
    uint64_t capacity = std::min<uint64_t>(std::max<uint64_t>(size, InitialCapacity), 1u << 20);
    if (size == 0) capacity = std::max<uint64_t>(_capacity, InitialCapacity);
    _pending = capacity;
}

} // namespace AMQP
