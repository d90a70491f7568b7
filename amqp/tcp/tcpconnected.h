#pragma once
// The state of a plain socket that stands: writes what the connection sends (queueing what the
// socket does not take), reads whole frames for the parser, and ends quietly after a close
// once the broker has closed its side. Owner's thread only.
#include <cstdint>
#include "amqp/deferredreceiver.h"
#include "amqp/tcp/tcpextstate.h"
#include "amqp/tcp/tcpinbuffer.h"
#include "amqp/tcp/tcpoutbuffer.h"

namespace AMQP
{

class TcpConnected : public TcpExtState
{
public:
    // Frames larger than this fail the connection, whatever maximum was negotiated. A broker
    // without a maximum sends a body in one frame: every message that can be assembled fits.
    static constexpr uint64_t FrameLimit = DeferredReceiver::maxMessageSize + 8;

    // Takes over the socket of state and the output sent so far, writes what the socket
    // takes, and asks to watch the socket.
    TcpConnected(TcpExtState *state, TcpOutBuffer &&out);

    unsigned long queued() const override { return _out.size(); }
    TcpState *process(const Monitor &monitor, int fd, int events) override;
    void send(const char *data, unsigned long size) override;
    void sendShared(const char *data, unsigned long size, const std::shared_ptr<const void> &owner) override;
    void close() override;
    void maxframe(unsigned long size) override;

    // Bytes the input buffer has room for.
    uint64_t capacity() const { return _capacity; }

private:
    // True when result is a failure (reported unless closed); EAGAIN and EINTR are none.
    bool failed(ssize_t result, const char *message);
    TcpState * final(const Monitor &monitor);

    TcpOutBuffer _out;
    TcpInBuffer _in;
    uint64_t _capacity;
    uint64_t _pending = 0; // capacity to apply after the current read has been parsed
    bool _closed = false;
    bool _holding = false; // parsing: output is gathered and written once the parse returns
};

} // namespace AMQP
