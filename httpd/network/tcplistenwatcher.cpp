/*
 * Starts and stops a read watcher on the listening descriptor. A connection that the handler
 * leaves in the queue keeps the descriptor readable, so the loop calls onReadable again.
 */
#include "httpd/network/tcplistenwatcher.h"

#include "httpd/network/tcpsocket.h"

namespace Kestrow
{
namespace Network
{

TcpListenWatcher::TcpListenWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket)
    : TcpWatcher(socket), _watcher(loop ? loop->loop() : nullptr, this, socket->fd(), EV_READ)
{}

bool TcpListenWatcher::detach()
{
    _watcher.stop();
    return true;
}

bool TcpListenWatcher::attach(Kestrow::Event::Loop *loop)
{
    _watcher.start(loop ? loop->loop() : nullptr);
    return true;
}

void TcpListenWatcher::onReadable(int)
{
    // nothing may follow this call: the handler can delete the socket, and this watcher with it
    _socket->reportConnect(this);
}

} // namespace Network
} // namespace Kestrow
