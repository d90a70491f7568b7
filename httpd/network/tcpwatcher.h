// Base of the objects that serve a TcpSocket in one state (listening, connecting, connected).
// The socket owns its watcher; a watcher that reports to its socket does so as its last act,
// because the report may delete it. Used by the thread of the socket's loop.
#pragma once

#include "base/event/loop.h"

#include <sys/uio.h>

#include <cstddef>

namespace Kestrow
{
namespace Network
{

class TcpSocket;

class TcpWatcher
{
public:
    // while more output than this waits, a connected socket reads no input; one piece of output is
    // always taken whole, however large
    static constexpr size_t outputLimit = 1024 * 1024;

    explicit TcpWatcher(TcpSocket *socket) : _socket(socket) {}
    TcpWatcher(const TcpWatcher &) = delete;
    TcpWatcher &operator=(const TcpWatcher &) = delete;
    virtual ~TcpWatcher() = default;

    // stops watching; false when there is nothing to stop
    virtual bool detach() { return false; }

    // watches on that loop
    virtual bool attach(Kestrow::Event::Loop *loop)
    {
        (void)loop;
        return false;
    }

    // starts an orderly close
    virtual bool close() { return false; }

    // TLS may start now
    virtual bool tlsStartable() { return false; }

    // writes (and with buffer set queues what cannot go now); returns the bytes taken
    virtual size_t write(const char *data, size_t size, bool buffer)
    {
        (void)data;
        (void)size;
        (void)buffer;
        return 0;
    }

    // the single form for each vector in turn, until one is not taken whole; returns the sum
    virtual size_t write(const iovec *vectors, size_t count, bool buffer);

    // queues the bytes for later sending; returns the count queued
    virtual size_t buffer(const char *data, size_t size)
    {
        (void)data;
        (void)size;
        return 0;
    }

    // queues the bytes of the vectors after their first skip bytes; returns the count queued
    virtual size_t buffer(const iovec *vectors, size_t count, size_t skip);

    // asks for onWritable once the output has drained
    virtual bool wait() { return false; }

    // hands pending input to the handler again
    virtual void report() {}

    // writes all queued output now, for a blocking descriptor
    virtual bool flush() { return false; }

    // the bytes queued for sending
    virtual size_t queued() const { return 0; }

    // the socket now lives at another address
    void moved(TcpSocket *socket) { _socket = socket; }

protected:
    TcpSocket *_socket; // not owned: the socket owns this watcher
};

} // namespace Network
} // namespace Kestrow
