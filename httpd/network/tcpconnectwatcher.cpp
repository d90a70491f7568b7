/*
 * Settles an outgoing connection by whichever comes first, a writable descriptor or the timer.
 * Each path makes a single report to the socket, which then destroys this watcher, so no member is
 * used after a report. Bytes written meanwhile stay in the buffer until reportSuccess builds the
 * active watcher that takes them over.
 */
#include "httpd/network/tcpconnectwatcher.h"

#include "httpd/network/tcpsocket.h"

#include <cerrno>

namespace Kestrow
{
namespace Network
{

TcpConnectWatcher::TcpConnectWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, double timeout)
    : TcpWatcher(socket), _watcher(loop ? loop->loop() : nullptr, this, socket->fd(), EV_WRITE),
      _timer(loop ? loop->loop() : nullptr, this, timeout, 0., -1), _timeout(timeout)
{}

bool TcpConnectWatcher::detach()
{
    _watcher.stop();
    _timer.stop();
    return true;
}

bool TcpConnectWatcher::attach(Kestrow::Event::Loop *loop)
{
    // both watchers are stopped before they move to another loop; the timer then gets the full
    // time-out again
    detach();
    _timer.set(_timeout, 0.);
    _timer.start(loop ? loop->loop() : nullptr);
    _watcher.start(loop ? loop->loop() : nullptr);
    return true;
}

bool TcpConnectWatcher::close()
{
    if (_closing) return true;
    _closing = true;
    // the next loop iteration reports onClosed
    _timer.set(0., 0.);
    return true;
}

size_t TcpConnectWatcher::write(const char *data, size_t size, bool)
{
    _buffer.append(data, size);
    return size;
}

void TcpConnectWatcher::onWritable(int)
{
    // a close() that was asked for wins, even when the connection has been made meanwhile
    if (_closing) return _socket->reportClosed(this);
    // writable only means that the attempt is over; the socket's pending error tells how it ended
    int error = _socket->error();
    if (error == 0) return _socket->reportSuccess(this);
    if (error == ETIMEDOUT) return _socket->reportTimeout(this);
    _socket->reportFailure(this);
}

void TcpConnectWatcher::onExpired()
{
    if (_closing) return _socket->reportClosed(this);
    // the connection may be up although the timer fired first, as with a time-out of 0 after a
    // connect that succeeded at once
    if (_socket->connected()) return _socket->reportSuccess(this);
    _socket->reportTimeout(this);
}

} // namespace Network
} // namespace Kestrow
