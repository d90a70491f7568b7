#include "httpd/network/tcpactivewatcher.h"

#include "httpd/network/tcpconnectwatcher.h"
#include "httpd/network/tcpsocket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace Kestrow
{
namespace Network
{

namespace
{
// writes never raise SIGPIPE in a program that does not ignore it
ssize_t sendvectors(int fd, const iovec *vectors, size_t count)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec *>(vectors);
    message.msg_iovlen = count;
    return sendmsg(fd, &message, MSG_NOSIGNAL);
}
} // namespace

TcpActiveWatcher::TcpActiveWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket, TcpConnectWatcher *connecting)
    : TcpWatcher(socket), _loop(loop), _watcher(loop ? loop->loop() : nullptr, this, socket->fd(), EV_READ)
{
    if (connecting == nullptr) return;
    connecting->handover(_output);
    if (_output.size() > 0) interest(true);
}

void TcpActiveWatcher::interest(bool writable)
{
    if (writable == _writable) return;
    _writable = writable;
    _watcher.set(writable ? EV_READ | EV_WRITE : EV_READ);
}

bool TcpActiveWatcher::detach()
{
    _loop = nullptr;
    _watcher.stop();
    return true;
}

bool TcpActiveWatcher::attach(Kestrow::Event::Loop *loop)
{
    _watcher.stop();
    _loop = loop;
    _watcher.start(loop ? loop->loop() : nullptr);
    return true;
}

bool TcpActiveWatcher::close()
{
    if (_closing) return true;
    _closing = true;
    if (_output.size() == 0) shutdown(_socket->fd(), SHUT_RDWR);
    return true;
}

size_t TcpActiveWatcher::write(const char *data, size_t size, bool buffer)
{
    if (_closing) return 0;
    if (_output.size() > 0)
    {
        if (!buffer) return 0;
        return this->buffer(data, size);
    }
    ssize_t written = send(_socket->fd(), data, size, MSG_NOSIGNAL);
    if (written >= 0 && static_cast<size_t>(written) == size) return size;
    if (written < 0)
    {
        if (errno != EINTR && errno != EAGAIN) return 0;
        written = 0;
    }
    if (!buffer) return static_cast<size_t>(written);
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
    if (written >= 0 && static_cast<size_t>(written) == total) return total;
    if (written < 0)
    {
        if (errno != EINTR && errno != EAGAIN) return 0;
        written = 0;
    }
    if (!buffer) return static_cast<size_t>(written);
    return static_cast<size_t>(written) + this->buffer(vectors, count, static_cast<size_t>(written));
}

size_t TcpActiveWatcher::buffer(const char *data, size_t size)
{
    if (_closing || size == 0) return 0;
    _output.append(data, size);
    interest(true);
    return size;
}

bool TcpActiveWatcher::wait()
{
    if (_closing) return false;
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
        if (written <= 0) return false;
        _output.shrink(static_cast<size_t>(written));
    }
    return true;
}

void TcpActiveWatcher::onReadable(int fd)
{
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
    ssize_t result = _input.readfrom(fd, static_cast<size_t>(available));
    if (result > 0) return _socket->reportData(this, &_input);
    if (result < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (_closing) return _socket->reportClosed(this);
    _socket->reportLost(this);
}

void TcpActiveWatcher::onWritable(int fd)
{
    while (_output.size() > 0)
    {
        iovec vectors[10];
        size_t count = _output.copyto(vectors, 10, 0, 0);
        ssize_t written = sendvectors(fd, vectors, count);
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (written <= 0)
        {
            // a broken connection shows up on the reading side
            interest(false);
            return;
        }
        _output.shrink(static_cast<size_t>(written));
    }
    interest(false);
    if (_closing)
    {
        shutdown(fd, SHUT_RDWR);
        return;
    }
    _socket->reportWritable(this);
}

} // namespace Network
} // namespace Kestrow
