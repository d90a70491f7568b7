#pragma once
// The state of a TLS connection that stands: encrypts what the connection sends (queueing what
// the library cannot take yet), decrypts frames for the parser, and after a close hands over to
// the TLS shutdown. Operations the library must repeat wait for the socket in the state named
// by State. An event takes a few turns of reading and writing, then the loop runs on; what a
// callback throws passes through unchanged. Owner's thread only.
#include <cstdint>
#include <string>
#include "amqp/tcp/sslwrapper.h"
#include "amqp/tcp/tcpextstate.h"
#include "amqp/tcp/tcpinbuffer.h"
#include "amqp/tcp/tcpoutbuffer.h"

namespace AMQP
{

class SslConnected : public TcpExtState
{
public:
    enum State : int32_t
    {
        idle = 0,
        writing = 1, // a write must be repeated
        reading = 2, // a read must be repeated
        broken = 3
    };

    // Takes over the socket of state, the TLS connection and the output sent so far; asks to
    // watch the socket.
    SslConnected(TcpExtState *state, SslWrapper &&ssl, TcpOutBuffer &&out);

    unsigned long queued() const override { return _out.size(); }
    TcpState *process(const Monitor &monitor, int fd, int events) override;
    void send(const char *data, unsigned long size) override;
    void sendShared(const char *data, unsigned long size, const std::shared_ptr<const void> &owner) override;
    void close() override;
    void maxframe(unsigned long size) override;

private:
    // What a turn leaves to the next one: nothing (the socket is watched for what comes), a
    // read or a write.
    enum class Step
    {
        none,
        read,
        write
    };

    // The turns one event takes, at most a few: then the loop runs its timers and other
    // watchers before it calls again.
    TcpState *run(const Monitor &monitor, int events);

    // One turn each; set _next when they return this.
    TcpState *write(const Monitor &monitor);
    TcpState *receive(const Monitor &monitor);
    TcpState *proceed();

    // After an operation that did not succeed: true while the connection is usable (the
    // operation waits for the socket, or nothing was wrong); reports the error otherwise.
    bool classify(State operation, int error);

    // Where an operation that did not succeed leads: this, the shutdown, or the end.
    TcpState *repeat(const Monitor &monitor, State operation, int result);

    // Reports message (unless closed) and ends.
    TcpState *fail(const Monitor &monitor, const char *message);

    void watch();

    SslWrapper _ssl;
    TcpOutBuffer _out;
    TcpInBuffer _in;
    State _state;
    Step _next = Step::none;
    bool _closed = false;
    uint64_t _capacity;
    uint64_t _pending = 0; // capacity to apply after the current read has been parsed
    bool _holding = false; // parsing: output is gathered and written once the parse returns
    std::string _failure;  // an error met in send(), reported at the next event
};

} // namespace AMQP
