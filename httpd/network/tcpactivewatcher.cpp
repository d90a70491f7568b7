#include "httpd/network/tcpactivewatcher.h"

#include "base/event/monitor.h"
#include "httpd/network/tcpconnectwatcher.h"
#include "httpd/network/tcpsocket.h"

#include <ev.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace Kestrow
{
namespace Network
{

namespace
{
// the most one read takes, whatever the kernel holds: a handler that waits for its output to
// drain keeps no more than about this much input
const int readLimit = 1024 * 1024;

// writes never raise SIGPIPE in a program that does not ignore it
ssize_t sendvectors(int fd, const iovec *vectors, size_t count)
{
    // sendmsg is used because writev takes no flags; it only reads the vectors, so casting away
    // const changes nothing
    msghdr message{};
    message.msg_iov = const_cast<iovec *>(vectors);
    message.msg_iovlen = count;
    return sendmsg(fd, &message, MSG_NOSIGNAL);
}
} // namespace

TcpActiveWatcher::TcpActiveWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, TcpConnectWatcher *connecting)
    : TcpWatcher(socket), _loop(loop), _watcher(loop ? loop->loop() : nullptr, this, socket->fd(), EV_READ),
      _events(EV_READ)
{
    if (connecting == nullptr) return;
    // swaps buffers with the connect watcher, which therefore must still exist here; the two calls
    // below do what buffer() does after an append
    connecting->handover(_output);
    if (_output.size() == 0) return;
    interest(true);
    appended(0);
}

double TcpActiveWatcher::now() const
{
    // ev_now is the time cached for the current loop iteration; a detached watcher has no loop and
    // asks the clock
    return _loop != nullptr ? ev_now(_loop->loop()) : ev_time();
}

void TcpActiveWatcher::interest(bool writable, bool readable)
{
    _writable = writable;
    _readable = readable;
    int events = (readable && !paused() ? EV_READ : 0) | (writable ? EV_WRITE : 0);
    if (events == _events) return;
    _events = events;
    _watcher.set(events);
}

void TcpActiveWatcher::appended(size_t before)
{
    // an empty buffer means that nothing was waiting, so the time the peer has starts now
    if (before == 0) _progress = now();
    if (_output.size() > outputLimit) interest(_writable, _readable);
    if (_loop == nullptr || _output.size() == 0 || _stall.active()) return;
    // a timer that already runs is left alone; otherwise it gets what is left of the limit: with
    // the last progress 2 seconds ago, 5 - 2 = 3 seconds
    _stall.set(std::max(stallLimit - (now() - _progress), 0.), 0.);
    _stall.start(_loop->loop());
}

void TcpActiveWatcher::progressed()
{
    _progress = now();
}

bool TcpActiveWatcher::resumed(bool congested)
{
    if (!congested || _output.size() > outputLimit) return false;
    interest(_writable, _readable);
    // report() runs the handler, which may delete the socket and this watcher; the monitor is on
    // the stack and can still be asked afterwards
    Kestrow::Event::Monitor monitor(this);
    report();
    return !monitor.valid();
}

void TcpActiveWatcher::onStalled()
{
    if (_output.size() == 0 || _loop == nullptr) return;
    // progress does not restart the timer, so an expiry may come too early: started at 0 with the
    // last progress at second 2, it fires at 5, finds 3 idle seconds and waits 2 more
    double idle = now() - _progress;
    if (idle >= stallLimit) return _socket->reportLost(this);
    _stall.set(stallLimit - idle, 0.);
    _stall.start(_loop->loop());
}

bool TcpActiveWatcher::detach()
{
    _loop = nullptr;
    _watcher.stop();
    _stall.stop();
    return true;
}

bool TcpActiveWatcher::attach(Kestrow::Event::Loop *loop)
{
    _watcher.stop();
    _stall.stop();
    _loop = loop;
    // a worker may have sent what took reading over the limit
    interest(_writable, _readable);
    _watcher.start(loop ? loop->loop() : nullptr);
    // what the worker left unsent gets the full time again
    if (_output.size() > 0) appended(0);
    return true;
}

bool TcpActiveWatcher::close()
{
    if (_closing) return true;
    _closing = true;
    // with output waiting the shutdown is left to onWritable, once the last byte is sent; the end
    // of the stream then arrives in onReadable, which reports onClosed because _closing is set
    if (_output.size() == 0) shutdown(_socket->fd(), SHUT_RDWR);
    return true;
}

size_t TcpActiveWatcher::write(const char *data, size_t size, bool buffer)
{
    if (_closing) return 0;
    if (_output.size() > 0)
    {
        // sending now would overtake the bytes already queued, so an unbuffered write takes
        // nothing
        if (!buffer) return 0;
        return this->buffer(data, size);
    }
    ssize_t written = send(_socket->fd(), data, size, MSG_NOSIGNAL);
    if (written > 0) progressed();
    if (written >= 0 && static_cast<size_t>(written) == size) return size;
    if (written < 0)
    {
        // a full kernel buffer or an interruption counts as zero bytes sent; another error returns
        // 0 and queues nothing
        if (errno != EINTR && errno != EAGAIN) return 0;
        written = 0;
    }
    if (!buffer) return static_cast<size_t>(written);
    // of 1000 bytes of which the kernel takes 600, the last 400 are queued and 1000 is returned;
    // without buffering the result is 600
    return static_cast<size_t>(written) + this->buffer(data + written, size - static_cast<size_t>(written));
}

size_t TcpActiveWatcher::write(const iovec *vectors, size_t count, bool buffer)
{
    if (_closing || count == 0) return 0;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += vectors[i].iov_len;
    if (_output.size() > 0)
    {
        if (!buffer) return 0;
        return this->buffer(vectors, count, 0);
    }
    ssize_t written = sendvectors(_socket->fd(), vectors, count);
    if (written > 0) progressed();
    if (written >= 0 && static_cast<size_t>(written) == total) return total;
    if (written < 0)
    {
        if (errno != EINTR && errno != EAGAIN) return 0;
        written = 0;
    }
    if (!buffer) return static_cast<size_t>(written);
    // the bytes already sent are skipped, wherever in the vectors they end
    return static_cast<size_t>(written) + this->buffer(vectors, count, static_cast<size_t>(written));
}

size_t TcpActiveWatcher::buffer(const char *data, size_t size)
{
    if (_closing || size == 0) return 0;
    size_t before = _output.size();
    _output.append(data, size);
    interest(true);
    appended(before);
    return size;
}

bool TcpActiveWatcher::wait()
{
    if (_closing) return false;
    // with no output waiting, the next writable event finds nothing to send, drops the write
    // interest again and reports onWritable
    interest(true);
    return true;
}

void TcpActiveWatcher::report()
{
    if (_input.size() > 0) _socket->reportData(this, &_input);
}

bool TcpActiveWatcher::flush()
{
    while (_output.size() > 0)
    {
        iovec vectors[10];
        size_t count = _output.copyto(vectors, 10, 0, 0);
        ssize_t written = sendvectors(_socket->fd(), vectors, count);
        if (written < 0 && errno == EINTR) continue;
        // on a full kernel buffer this gives up and the rest stays queued, so emptying the output
        // fully depends on a blocking descriptor
        if (written <= 0) return false;
        _output.shrink(static_cast<size_t>(written));
    }
    return true;
}

void TcpActiveWatcher::onReadable(int fd)
{
    // an event that came with the one that took the output over the limit
    if (paused()) return;
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0)
    {
        available = 4096;
    }
    else if (available <= 0)
    {
        if (_closing && _output.size() == 0) return _socket->reportClosed(this);
        return _socket->reportLost(this);
    }
    ssize_t result = _input.readfrom(fd, static_cast<size_t>(std::min(available, readLimit)));
    if (result > 0) return _socket->reportData(this, &_input);
    if (result < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (_closing) return _socket->reportClosed(this);
    _socket->reportLost(this);
}

void TcpActiveWatcher::onWritable(int fd)
{
    // taken before sending, because afterwards the size no longer tells that reading was paused
    bool congested = _output.size() > outputLimit;
    while (_output.size() > 0)
    {
        iovec vectors[10];
        size_t count = _output.copyto(vectors, 10, 0, 0);
        ssize_t written = sendvectors(fd, vectors, count);
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (written <= 0)
        {
            // a broken connection shows up on the reading side, or, while reading pauses, as a
            // stall
            interest(false);
            return;
        }
        _output.shrink(static_cast<size_t>(written));
        progressed();
    }
    if (_output.size() > 0)
    {
        // the result does not matter here, as nothing touches this object afterwards
        resumed(congested);
        return;
    }
    // reading stays on, so that the end of the stream after the shutdown below is noticed
    interest(false);
    if (_closing)
    {
        shutdown(fd, SHUT_RDWR);
        return;
    }
    // when the report has destroyed this watcher, _socket may not be used any more
    if (resumed(congested)) return;
    _socket->reportWritable(this);
}

} // namespace Network
} // namespace Kestrow
