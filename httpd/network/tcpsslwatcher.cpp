#include "httpd/network/tcpsslwatcher.h"

#include "base/event/monitor.h"
#include "httpd/network/tcpsocket.h"
#include "tls/openssl.h"

#include <ev.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace Kestrow
{
namespace Network
{

namespace OpenSSL = Kestrow::OpenSSL;

namespace
{
// the room a decrypting read asks for at least, and the largest piece of one SSL_write: one TLS
// record, so that a write that must be repeated lies in the output buffer in one piece
const size_t readRoom = 10240;
const size_t writePiece = 16384;
} // namespace

TcpSslWatcher::TcpSslWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, const Kestrow::OpenSSL::SslContext &context,
                             double timeout, const char *name)
    : TcpActiveWatcher(loop, socket), _connection(context, socket->fd(), name), _limit(timeout),
      _timer(this, timeout, 0)
{
    setup();
}

TcpSslWatcher::TcpSslWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, const Kestrow::OpenSSL::SslContext &context,
                             double timeout, const Kestrow::Dns::TlsaRecords &records, const char *name,
                             const char *base)
    : TcpActiveWatcher(loop, socket), _connection(context, socket->fd(), records, name, base), _limit(timeout),
      _timer(this, timeout, 0)
{
    setup();
}

void TcpSslWatcher::setup()
{
    // the first loop iteration starts the handshake
    interest(true);
}

TcpSslWatcher::~TcpSslWatcher()
{
    _timer.stop();
}

double TcpSslWatcher::now() const
{
    Kestrow::Event::Loop *loop = _socket->loop();
    return loop != nullptr ? ev_now(loop->loop()) : ev_time();
}

bool TcpSslWatcher::reschedule(int result, int status)
{
    switch (OpenSSL::SSL_get_error(ssl(), result))
    {
    case OpenSSL::SSL_ERROR_WANT_READ:
        _status = status;
        // a handshake, a shutdown and a record that came in part wait for the peer under the
        // deadline; an idle connection between records (a TLS 1.3 peer that only sent session
        // tickets, a client between requests) does not
        if (status == None && OpenSSL::SSL_has_pending(ssl()) != 1)
        {
            _deadline = 0;
            interest(false);
            return true;
        }
        // set first: the deadline keeps reading on whatever output waits
        _deadline = now() + _limit;
        interest(false);
        if (_loop != nullptr && !_timer.active())
        {
            _timer.set(_limit, 0);
            _timer.start(_loop->loop());
        }
        return true;
    case OpenSSL::SSL_ERROR_WANT_WRITE:
        // every event goes to the operation that waits: the peer's bytes, which keep the socket
        // readable, would only call it again and again
        _status = status;
        _deadline = 0;
        interest(true, false);
        return true;
    case OpenSSL::SSL_ERROR_NONE:
        _status = None;
        _deadline = 0;
        interest(_wait || _output.size() > 0);
        return true;
    default: return false;
    }
}

void TcpSslWatcher::onActive(int fd, int events)
{
    Kestrow::Event::Monitor monitor(this);
    try
    {
        if (_broken) return _socket->reportLost(this);
        switch (_status)
        {
        case Write: return doWrite();
        case Handshake: return doHandshake();
        case Read: return doRead();
        case Shutdown: return doShutdown();
        default: break;
        }
        if (events == EV_READ) return onReadable(fd);
        if (events == EV_WRITE) return onWritable(fd);
        if ((events & EV_WRITE) != 0) onWritable(fd);
        if (monitor.valid() && (events & EV_READ) != 0) onReadable(fd);
    }
    catch (const std::exception &)
    {
        // a function missing from the library, or no memory: the connection fails, the loop
        // goes on
        if (monitor.valid()) _socket->reportLost(this);
    }
}

void TcpSslWatcher::onReadable(int)
{
    doRead();
}

void TcpSslWatcher::doHandshake()
{
    OpenSSL::ERR_clear_error();
    int result = OpenSSL::SSL_do_handshake(ssl());
    if (result == 1)
    {
        Kestrow::Event::Monitor monitor(this);
        _socket->reportSecured(this);
        if (!monitor.valid()) return;
        if (_output.size() > 0) return doWrite();
        if (_closing) return doShutdown();
        _status = None;
        _deadline = 0;
        interest(_wait);
        return;
    }
    if (result == 0 || !reschedule(result, Handshake)) _socket->reportLost(this);
}

void TcpSslWatcher::doRead()
{
    Kestrow::Event::Monitor monitor(this);
    _status = None;
    _deadline = 0;
    while (true)
    {
        size_t room = std::max(static_cast<size_t>(std::max(OpenSSL::SSL_pending(ssl()), 0)), readRoom);
        char *space = _input.reserve(room);
        OpenSSL::ERR_clear_error();
        int result = OpenSSL::SSL_read(ssl(), space, static_cast<int>(std::min<size_t>(room, INT_MAX)));
        if (result < 1)
        {
            _input.release(room);
            if (reschedule(result, None)) return;
            // a peer that closed in order gets its close notification answered
            if ((OpenSSL::SSL_get_shutdown(ssl()) & OpenSSL::SSL_RECEIVED_SHUTDOWN) != 0)
            {
                OpenSSL::ERR_clear_error();
                OpenSSL::SSL_shutdown(ssl());
            }
            return _socket->reportLost(this);
        }
        _input.release(room - static_cast<size_t>(result));
        _socket->reportData(this, &_input);
        if (!monitor.valid()) return;
        // detached: a worker thread owns the socket and its TLS connection now, and report() reads
        // what is left once it hands them back
        if (_loop == nullptr) return;
        if (_status != None || OpenSSL::SSL_pending(ssl()) < 1) return;
    }
}

void TcpSslWatcher::report()
{
    try
    {
        // decrypted bytes, and records read ahead, make the socket no more readable: read them now
        if (_loop != nullptr && _status == None &&
            (OpenSSL::SSL_pending(ssl()) > 0 || OpenSSL::SSL_has_pending(ssl()) == 1))
        {
            return doRead();
        }
    }
    catch (const std::exception &)
    {
        broken();
        return;
    }
    TcpActiveWatcher::report();
}

bool TcpSslWatcher::drain(int &result, size_t &sent)
{
    while (_output.size() > 0)
    {
        // a write that must be repeated passes the same bytes again, from wherever they are now
        const char *data;
        size_t size;
        if (_retry > 0)
        {
            data = _output.buffer(0, _retry);
            size = _retry;
        }
        else
        {
            iovec vector;
            _output.copyto(&vector, 1, 0, 0);
            data = static_cast<const char *>(vector.iov_base);
            size = std::min(vector.iov_len, writePiece);
        }
        OpenSSL::ERR_clear_error();
        result = OpenSSL::SSL_write(ssl(), data, static_cast<int>(size));
        if (result < 1)
        {
            _retry = size;
            return false;
        }
        _retry = 0;
        _output.shrink(static_cast<size_t>(result));
        sent += static_cast<size_t>(result);
        progressed();
    }
    return true;
}

ssize_t TcpSslWatcher::send()
{
    int result = 0;
    size_t sent = 0;
    if (drain(result, sent))
    {
        _status = None;
        return static_cast<ssize_t>(sent);
    }
    if (!reschedule(result, Write))
    {
        _output.shrink(_output.size());
        _retry = 0;
        return -1;
    }
    return static_cast<ssize_t>(sent);
}

void TcpSslWatcher::doWrite()
{
    bool congested = _output.size() > outputLimit;
    int result = 0;
    size_t sent = 0;
    if (!drain(result, sent))
    {
        if (!reschedule(result, Write)) return _socket->reportLost(this);
        resumed(congested);
        return;
    }
    if (_closing) return doShutdown();
    _status = None;
    _deadline = 0;
    interest(_wait);
    resumed(congested);
}

void TcpSslWatcher::onWritable(int)
{
    if (_output.size() > 0) return doWrite();
    interest(false);
    if (!_wait) return;
    _wait = false;
    _socket->reportWritable(this);
}

void TcpSslWatcher::doShutdown()
{
    OpenSSL::ERR_clear_error();
    int result = OpenSSL::SSL_shutdown(ssl());
    // the close notification went out, whether or not the peer's came
    if (result >= 0) return _socket->reportClosed(this);
    if (!reschedule(result, Shutdown)) _socket->reportLost(this);
}

void TcpSslWatcher::onExpired()
{
    if (_deadline == 0)
    {
        // nothing waits: the timer stays stopped with the full limit
        _timer.set(_limit, 0);
        return;
    }
    double left = _deadline - now();
    if (left <= 0) return _socket->reportLost(this);
    _timer.set(left, 0);
    if (_loop != nullptr) _timer.start(_loop->loop());
}

void TcpSslWatcher::broken()
{
    _output.shrink(_output.size());
    _retry = 0;
    _broken = true;
    interest(true);
}

size_t TcpSslWatcher::write(const char *data, size_t size, bool buffer)
{
    if (_closing) return 0;
    if (_output.size() > 0 || _status != None)
    {
        if (!buffer) return 0;
        size_t before = _output.size();
        _output.append(data, size);
        appended(before);
        return size;
    }
    if (size == 0) return 0;
    try
    {
        for (size_t offset = 0; offset < size;)
        {
            size_t piece = std::min(size - offset, writePiece);
            OpenSSL::ERR_clear_error();
            int result = OpenSSL::SSL_write(ssl(), data + offset, static_cast<int>(piece));
            if (result < 1)
            {
                // everything else waits; the failed piece is repeated first, with its length
                _output.append(data + offset, size - offset);
                _retry = piece;
                if (reschedule(result, Write))
                {
                    appended(0);
                    return size;
                }
                _output.shrink(_output.size());
                _retry = 0;
                return 0;
            }
            offset += static_cast<size_t>(result);
            progressed();
        }
    }
    catch (const std::exception &)
    {
        broken();
        return 0;
    }
    return size;
}

size_t TcpSslWatcher::write(const iovec *vectors, size_t count, bool buffer)
{
    // each vector in turn through the single form
    return TcpWatcher::write(vectors, count, buffer);
}

size_t TcpSslWatcher::buffer(const char *data, size_t size)
{
    if (_closing || size == 0) return 0;
    size_t before = _output.size();
    _output.append(data, size);
    appended(before);
    if (_status != None) return size;
    try
    {
        if (send() < 0) return 0;
    }
    catch (const std::exception &)
    {
        broken();
        return 0;
    }
    return size;
}

size_t TcpSslWatcher::buffer(const iovec *vectors, size_t count, size_t skip)
{
    if (_closing) return 0;
    size_t before = _output.size();
    size_t size = _output.append(vectors, count, skip);
    appended(before);
    if (size == 0 || _status != None) return size;
    try
    {
        if (send() < 0) return 0;
    }
    catch (const std::exception &)
    {
        broken();
        return 0;
    }
    return size;
}

bool TcpSslWatcher::wait()
{
    if (_closing) return false;
    _wait = true;
    if (_status == None) interest(true);
    return true;
}

bool TcpSslWatcher::flush()
{
    if (_status == Handshake || _status == Read || _status == Shutdown) return false;
    try
    {
        return send() >= 0 && _status == None && _output.size() == 0;
    }
    catch (const std::exception &)
    {
        broken();
        return false;
    }
}

bool TcpSslWatcher::close()
{
    if (_closing) return true;
    _closing = true;
    // queued output or a running handshake goes first; the shutdown follows
    if (_output.size() > 0 || _status != None) return true;
    _status = Shutdown;
    interest(true);
    return true;
}

bool TcpSslWatcher::detach()
{
    _timer.stop();
    return TcpActiveWatcher::detach();
}

bool TcpSslWatcher::attach(Kestrow::Event::Loop *loop)
{
    TcpActiveWatcher::attach(loop);
    _timer.stop();
    if (_deadline != 0 && loop != nullptr)
    {
        _timer.set(std::max(_deadline - now(), 0.0), 0);
        _timer.start(loop->loop());
    }
    return true;
}

const Kestrow::OpenSSL::SslContext *sslContext()
{
    // OpenSSL's default security level stays: the client refuses what OpenSSL refuses by default.
    // The context is never destroyed: at exit the bindings it would be freed through may be gone
    static std::mutex mutex;
    static const Kestrow::OpenSSL::SslContext *context = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (context != nullptr) return context;
    try
    {
        auto made = std::make_unique<Kestrow::OpenSSL::SslContext>(true);
        // a context OpenSSL did not make is tried again at the next call
        if (made->context() != nullptr) context = made.release();
    }
    catch (const std::exception &)
    {
        // tried again at the next call
    }
    return context;
}

} // namespace Network
} // namespace Kestrow
