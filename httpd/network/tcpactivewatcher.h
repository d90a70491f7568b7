// Serves a connected TcpSocket: reads what arrives into the input buffer, writes at once what it
// can and queues the rest in the output buffer until the socket is writable, and closes in order
// once the output has drained. Writes never raise SIGPIPE. A TLS watcher derives from it. Used by
// the thread of the socket's loop.
#pragma once

#include "base/event/iohandler.h"
#include "base/event/iowatcher.h"
#include "httpd/network/buffer.h"
#include "httpd/network/tcpwatcher.h"

namespace Kestrow
{
namespace Network
{

class TcpConnectWatcher;

class TcpActiveWatcher : public TcpWatcher, public Kestrow::Event::IoHandler
{
public:
    // reads the socket's descriptor, on the loop when one is given; takes over the output that a
    // connect watcher queued
    TcpActiveWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, TcpConnectWatcher *connecting = nullptr);

    bool detach() override;
    bool attach(Kestrow::Event::Loop *loop) override;
    bool close() override;
    bool tlsStartable() override { return !_closing && _output.size() == 0; }
    size_t write(const char *data, size_t size, bool buffer) override;
    size_t write(const iovec *vectors, size_t count, bool buffer) override;
    size_t buffer(const char *data, size_t size) override;
    using TcpWatcher::buffer;
    bool wait() override;
    void report() override;
    bool flush() override;
    size_t queued() const override { return _output.size(); }

protected:
    void onReadable(int fd) override;
    void onWritable(int fd) override;

    // read interest always, write interest while output waits or a wait() is pending
    void interest(bool writable);

    Kestrow::Event::Loop *_loop; // null while detached
    Kestrow::Event::IoWatcher _watcher;
    Buffer _output;
    Buffer _input;
    bool _closing = false;
    bool _writable = false; // write interest is on
};

} // namespace Network
} // namespace Kestrow
