#pragma once
// A channel on the AMQP connection that a TcpConnection carries. Used on the connection's
// thread; throws as Channel does when the connection cannot open one.
#include "amqp/channel.h"
#include "amqp/tcp/tcpconnection.h"

namespace AMQP
{

class TcpChannel : public Channel
{
public:
    explicit TcpChannel(TcpConnection *connection) : Channel(&connection->_connection) {}
};

} // namespace AMQP
