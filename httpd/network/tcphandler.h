// The callbacks by which a TcpSocket reports to its owner, on the thread of the socket's loop.
// Every callback has an empty default. A callback may delete the socket.
#pragma once

namespace Kestrow
{
namespace Network
{

class Buffer;
class TcpSocket;

class TcpHandler
{
public:
    // an outgoing connection failed; the socket is already closed
    virtual void onFailure(TcpSocket *socket) { (void)socket; }

    // an outgoing connection timed out; the socket is already closed
    virtual void onTimeout(TcpSocket *socket) { (void)socket; }

    // an outgoing connection is established
    virtual void onConnected(TcpSocket *socket) { (void)socket; }

    // the connection ended in order (or was closed while connecting); the socket is already closed
    virtual void onClosed(TcpSocket *socket) { (void)socket; }

    // the connection broke; the socket is already closed
    virtual void onLost(TcpSocket *socket) { (void)socket; }

    // the TLS handshake completed
    virtual void onSecured(TcpSocket *socket) { (void)socket; }

    // new input is in the buffer; consume what can be used with Buffer::shrink, leave the rest
    virtual void onData(TcpSocket *socket, Buffer *buffer)
    {
        (void)socket;
        (void)buffer;
    }

    // the output has drained after wait(), or after buffered output was sent
    virtual void onWritable(TcpSocket *socket) { (void)socket; }

    // a listening socket has a connection waiting to be accepted
    virtual void onConnect(TcpSocket *socket) { (void)socket; }

    // the socket object was moved from one address to another
    virtual void onMoved(TcpSocket *from, TcpSocket *to)
    {
        (void)from;
        (void)to;
    }

protected:
    // never deleted through this interface
    ~TcpHandler() = default;
};

} // namespace Network
} // namespace Kestrow
