/*
 * Joins the AMQP protocol object, a replaceable socket state and the user's handler. Socket events
 * enter through process(), which lets the current state act and installs the state it returns;
 * received bytes go up to the parser, and bytes the protocol produces go down to whichever state
 * stands at that moment. Handler callbacks may destroy the connection, so process(), close() and
 * the error paths ask a Monitor before they touch members again. A state that is replaced while
 * process() runs is parked in a retired list instead of being deleted.
 */
#include "amqp/tcp/tcpconnection.h"
#include <algorithm>
#include "amqp/monitor.h"
#include "amqp/tcp/connectionorder.h"
#include "amqp/tcp/tcpclosed.h"
#include "amqp/tcp/tcpresolver.h"

namespace AMQP
{

namespace
{

const char *const Premature = "connection prematurely closed by client";

} // namespace

TcpConnection::TcpConnection(TcpHandler *handler, const Address &address)
    : _handler(handler),
      _state(new TcpResolver(this, address.hostname(), address.port(), address.secure(),
                             address.option("connectTimeout", 5), ConnectionOrder(address.option("connectionOrder")))),
      _connection(this, address.login(), address.vhost())
{
    if (_handler != nullptr) _handler->onAttached(this);
}

TcpConnection::~TcpConnection()
{
    TcpHandler *handler = this->handler();
    // Cleared before the callbacks below, so that onIdle() calls made while the states are torn
    // down register no new watcher.
    _handler = nullptr;
    if (handler != nullptr)
    {
        // no watcher may be left behind with a pointer to this connection, nor a timer
        std::vector<int> watched = std::move(_watched);
        for (int fd : watched) handler->monitor(this, fd, 0);
        _detached = true;
        handler->onDetached(this);
    }
    // states retired during a process() that ended in this destructor go first; then the
    // connection (its close may still send), then the current state (which closes the socket
    // or waits for the worker thread)
    _retired.clear();
}

int TcpConnection::fileno() const
{
    return _state->fileno();
}

unsigned long TcpConnection::queued() const
{
    return _state->queued();
}

bool TcpConnection::closed() const
{
    return _state->closed();
}

void TcpConnection::process(int fd, int events)
{
    Monitor monitor(this);
    TcpState *current = _state.get();
    ++_processing;
    TcpState *result = current->process(monitor, fd, events);
    // The connection is gone here, so not even the counter may be touched.
    if (!monitor.valid()) return;
    --_processing;
    if (_state.get() != current)
    {
        // replaced during its own process(): the replacement stands, the old one was retired.
        // The state it made is dropped; releasing its socket may destroy this connection.
        if (result != nullptr && result != current)
        {
            delete result;
            if (!monitor.valid()) return;
        }
    }
    else if (result != nullptr && result != current)
    {
        if (!replace(std::unique_ptr<TcpState>(result))) return;
    }
    // Only the outermost call frees retired states: a process() nested in a callback brings the
    // counter from 2 to 1 and leaves them, as the outer state is still on the stack. Each is taken
    // off the list before it is destroyed, because its destruction may call back into this object
    // or end it.
    while (_processing == 0 && !_retired.empty())
    {
        std::unique_ptr<TcpState> retired = std::move(_retired.back());
        _retired.pop_back();
        retired.reset();
        if (!monitor.valid()) return;
    }
}

void TcpConnection::hold()
{
    _state->hold();
}

void TcpConnection::release()
{
    _state->release();
}

// Returns false when releasing the old state destroyed this connection; the caller must then
// return without touching a member. The new state is installed first, so callbacks made during the
// release already meet it.
bool TcpConnection::replace(std::unique_ptr<TcpState> state)
{
    std::unique_ptr<TcpState> old = std::move(_state);
    _state = std::move(state);
    if (_processing > 0)
    {
        _retired.push_back(std::move(old));
        return true;
    }
    Monitor monitor(this);
    old.reset();
    return monitor.valid();
}

bool TcpConnection::close(bool immediate)
{
    if (!immediate) return _connection.close();
    Monitor monitor(this);
    bool failed = _connection.fail(Premature);
    // True is returned even when a callback has destroyed the connection, since the close is done
    // in that case as well.
    if (!monitor.valid()) return true;
    if (failed && handler() != nullptr)
    {
        handler()->onError(this, Premature);
        if (!monitor.valid()) return true;
    }
    if (_state->closed()) return true;
    // Asked before the replacement, because the old state may no longer exist afterwards.
    bool socket = _state->fileno() != -1;
    if (!replace(std::unique_ptr<TcpState>(new TcpClosed(this)))) return true;
    // a state with a socket reports its end when it is released; without one, it is told here
    if (!socket) onLost(_state.get());
    return true;
}

void TcpConnection::detach()
{
    if (_detached || _handler == nullptr) return;
    // Set before the call, so that a detach() from within onDetached() does not report twice.
    _detached = true;
    _handler->onDetached(this);
}

void TcpConnection::onProperties(Connection *, const Table &server, Table &client)
{
    if (handler() != nullptr) handler()->onProperties(this, server, client);
}

uint16_t TcpConnection::onNegotiate(Connection *, uint16_t interval)
{
    // This runs inside the parse, so TcpConnected only notes the new capacity and resizes once the
    // parser has let go of the buffer. A maximum of 131072 is noted as it is, while 1000 is raised
    // to 4096.
    _state->maxframe(_connection.maxFrame());
    return handler() != nullptr ? handler()->onNegotiate(this, interval) : interval;
}

void TcpConnection::onData(Connection *, const char *buffer, size_t size)
{
    _state->send(buffer, size);
}

void TcpConnection::onSharedData(Connection *, const char *buffer, size_t size,
                                 const std::shared_ptr<const void> &owner)
{
    _state->sendShared(buffer, size, owner);
}

void TcpConnection::onHeartbeat(Connection *)
{
    if (handler() != nullptr) handler()->onHeartbeat(this);
}

void TcpConnection::onError(Connection *, const char *message)
{
    Monitor monitor(this);
    if (handler() != nullptr) handler()->onError(this, message);
    if (monitor.valid()) _state->close();
}

void TcpConnection::onReady(Connection *)
{
    if (handler() != nullptr) handler()->onReady(this);
}

void TcpConnection::onClosed(Connection *)
{
    // The state goes first: the handler's callback may destroy the connection, and nothing follows
    // it.
    _state->close();
    if (handler() != nullptr) handler()->onClosed(this);
}

void TcpConnection::onBlocked(Connection *, const char *reason)
{
    if (handler() != nullptr) handler()->onBlocked(this, reason);
}

void TcpConnection::onUnblocked(Connection *)
{
    if (handler() != nullptr) handler()->onUnblocked(this);
}

void TcpConnection::onConnected(TcpState *)
{
    if (handler() != nullptr) handler()->onConnected(this);
}

bool TcpConnection::onSecuring(TcpState *, ssl_st *ssl)
{
    return handler() != nullptr && handler()->onSecuring(this, ssl);
}

bool TcpConnection::onSecured(TcpState *, const ssl_st *ssl)
{
    // Without a handler nobody can accept the peer, so false makes SslHandshake report a
    // rejection.
    return handler() != nullptr && handler()->onSecured(this, ssl);
}

uint64_t TcpConnection::onReceived(TcpState *, const Buffer &buffer)
{
    // The result is the number of bytes consumed, by which TcpConnected shrinks its buffer: of 100
    // bytes with 90 consumed, 10 wait for the next read.
    return _connection.parse(buffer);
}

void TcpConnection::onIdle(TcpState *, int fd, int events)
{
    // during destruction the handler has been told already
    if (_handler == nullptr) return;
    // Keeps each watched descriptor listed once, however often its events change, so that the
    // destructor can cancel every watch.
    auto found = std::find(_watched.begin(), _watched.end(), fd);
    if (events == 0 && found != _watched.end()) _watched.erase(found);
    if (events != 0 && found == _watched.end()) _watched.push_back(fd);
    if (handler() != nullptr) handler()->monitor(this, fd, events);
}

void TcpConnection::onError(TcpState *, const char *message, bool connected)
{
    if (handler() == nullptr) return;
    Monitor monitor(this);
    bool failed = _connection.fail(message);
    if (!monitor.valid()) return;
    if (failed && handler() != nullptr)
    {
        handler()->onError(this, message);
        if (!monitor.valid()) return;
    }
    // Without an established connection no loss report will follow, so the handler is detached
    // here; otherwise onLost() does it.
    if (!connected) detach();
}

void TcpConnection::onLost(TcpState *)
{
    if (handler() == nullptr) return;
    Monitor monitor(this);
    handler()->onLost(this);
    if (monitor.valid()) detach();
}

uint64_t TcpConnection::expected()
{
    return _connection.expected();
}

} // namespace AMQP
