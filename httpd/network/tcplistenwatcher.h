// Serves a listening TcpSocket: reports every readiness as onConnect; accepting is the handler's
// job. Used by the thread of the socket's loop.
#pragma once

#include "base/event/iohandler.h"
#include "base/event/iowatcher.h"
#include "httpd/network/tcpwatcher.h"

namespace Kestrow
{
namespace Network
{

class TcpListenWatcher : public TcpWatcher, public Kestrow::Event::IoHandler
{
public:
    // watches the socket's descriptor for readability, on the loop when one is given
    TcpListenWatcher(Kestrow::Event::Loop *loop, TcpSocket *socket);

    bool detach() override;
    bool attach(Kestrow::Event::Loop *loop) override;

private:
    void onReadable(int fd) override;

    Kestrow::Event::IoWatcher _watcher;
};

} // namespace Network
} // namespace Kestrow
