// Serves a connected TcpSocket: reads what arrives into the input buffer, writes at once what it
// can and queues the rest in the output buffer until the socket is writable, and closes in order
// once the output has drained. Writes never raise SIGPIPE. While more than outputLimit bytes wait
// it reads nothing; once they have drained it reports the input it holds again. A peer that takes
// none of the waiting output for stallLimit seconds is reported lost. A TLS watcher derives from
// it. Used by the thread of the socket's loop.
#pragma once

#include "base/event/iohandler.h"
#include "base/event/iowatcher.h"
#include "base/event/timerhandler.h"
#include "base/event/timerwatcher.h"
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
    // seconds a peer may take no byte of the waiting output before it counts as lost
    static constexpr double stallLimit = 5.0;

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

    // write interest as asked (while output waits or a wait() is pending); read interest as
    // asked, but never while reading pauses
    void interest(bool writable, bool readable = true);

    // reading pauses: the output is over the limit
    virtual bool paused() const { return _output.size() > outputLimit; }

    // after output was appended to a buffer that held before bytes: reading pauses over the limit,
    // and the stall check runs
    void appended(size_t before);

    // the peer took some output
    void progressed();

    // the output was over the limit: drained under it, the input is the handler's again; true when
    // it was reported and this watcher is gone
    bool resumed(bool congested);

    // now, in the loop's time
    double now() const;

    Kestrow::Event::Loop *_loop; // null while detached
    Kestrow::Event::IoWatcher _watcher;
    Buffer _output;
    Buffer _input;
    bool _closing = false;
    bool _writable = false; // write interest is on
    bool _readable = true;  // read interest is wanted

private:
    // the stall check's timer calls back through this
    class Stall : public Kestrow::Event::TimerHandler
    {
    public:
        explicit Stall(TcpActiveWatcher *owner) : _owner(owner) {}

    private:
        void onExpired() override { _owner->onStalled(); }
        TcpActiveWatcher *_owner; // not owned: the watcher holds this
    };

    // the stall check: lost when the waiting output made no progress for stallLimit seconds
    void onStalled();

    int _events = 0;       // the libev event bits the I/O watcher has
    double _progress = 0.; // when the peer last took output, or output began to wait
    Stall _stallHandler{this};
    Kestrow::Event::TimerWatcher _stall{&_stallHandler, stallLimit, 0.};
};

} // namespace Network
} // namespace Kestrow
