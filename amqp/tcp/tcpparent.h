#pragma once
// How a socket state calls the connection that owns it. Owner's thread only.
#include <cstdint>
struct ssl_st;

namespace AMQP
{

class Buffer;
class TcpState;

class TcpParent
{
public:
    virtual ~TcpParent() = default;

    virtual void onConnected(TcpState *state) = 0;
    virtual bool onSecuring(TcpState *state, ssl_st *ssl) = 0;
    virtual bool onSecured(TcpState *state, const ssl_st *ssl) = 0;

    // Hands received bytes to the parser; returns how many it consumed.
    virtual uint64_t onReceived(TcpState *state, const Buffer &buffer) = 0;

    // Watch descriptor fd for the event bits; 0 stops watching it.
    virtual void onIdle(TcpState *state, int fd, int events) = 0;

    // The transport failed; connected tells whether a socket had been established.
    virtual void onError(TcpState *state, const char *message, bool connected) = 0;

    // An established socket ended.
    virtual void onLost(TcpState *state) = 0;

    // Bytes the parser needs before it can handle the frame being read.
    virtual uint64_t expected() = 0;
};

} // namespace AMQP
