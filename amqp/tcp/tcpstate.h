#pragma once
// Base of the socket states a TcpConnection moves through (resolving, connected, closed).
// Owner's thread only, except where a state says otherwise.
#include <memory>

namespace AMQP
{

class Monitor;
class TcpParent;

class TcpState
{
public:
    explicit TcpState(TcpParent *parent) : _parent(parent) {}
    virtual ~TcpState() = default;

    TcpState(const TcpState &) = delete;
    TcpState &operator=(const TcpState &) = delete;

    // The socket, -1 while none stands.
    virtual int fileno() const { return -1; }

    // Bytes of output buffered and not yet written.
    virtual unsigned long queued() const { return 0; }

    virtual bool closed() const { return false; }

    // Handles events on fd. Returns this, a new state that the caller takes over, or nullptr
    // when monitor shows the connection was destroyed meanwhile.
    virtual TcpState *process(const Monitor &monitor, int fd, int events)
    {
        (void)monitor;
        (void)fd;
        (void)events;
        return this;
    }

    // Bytes to write to the broker, in order.
    virtual void send(const char *data, unsigned long size)
    {
        (void)data;
        (void)size;
    }

    // The same, with owner keeping the bytes alive: a state may queue them by reference.
    virtual void sendShared(const char *data, unsigned long size, const std::shared_ptr<const void> &owner)
    {
        (void)owner;
        send(data, size);
    }

    // Ends the output side once everything buffered has been written.
    virtual void close() {}

    // Holds back what is sent from now on, until release() writes it all at once. A state
    // that cannot hold writes as it goes.
    virtual void hold() {}
    virtual void release() {}

    // The negotiated maximum frame size (0: no limit), applied after the current read.
    virtual void maxframe(unsigned long size) { (void)size; }

protected:
    TcpParent *_parent; // back-reference: the connection owns this state
};

} // namespace AMQP
