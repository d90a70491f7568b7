#pragma once
// The final state: no socket, everything sent is dropped, every event ignored.
// Owner's thread only.
#include "amqp/tcp/tcpstate.h"

namespace AMQP
{

class TcpClosed : public TcpState
{
public:
    explicit TcpClosed(TcpParent *parent) : TcpState(parent) {}

    bool closed() const override { return true; }
};

} // namespace AMQP
