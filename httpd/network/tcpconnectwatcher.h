// Serves a TcpSocket while an outgoing connection is set up: reports its outcome, or a time-out,
// and collects what is written meanwhile. Used by the thread of the socket's loop.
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

class TcpConnectWatcher : public TcpWatcher, public Kestrow::Event::IoHandler, public Kestrow::Event::TimerHandler
{
public:
    // waits for writability on the loop, at most timeout seconds (0: decide at the next iteration)
    TcpConnectWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, double timeout);

    bool detach() override;
    bool attach(Kestrow::Event::Loop *loop) override;
    bool close() override;
    size_t write(const char *data, size_t size, bool buffer) override;
    using TcpWatcher::write;

    // hands what was written while connecting to the watcher of the connected socket
    void handover(Buffer &output) { output.swap(_buffer); }

private:
    void onWritable(int fd) override;
    void onExpired() override;

    Kestrow::Event::IoWatcher _watcher;
    Kestrow::Event::TimerWatcher _timer;
    double _timeout;
    bool _closing = false;
    Buffer _buffer;
};

} // namespace Network
} // namespace Kestrow
