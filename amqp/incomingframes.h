#pragma once
// What is done with each frame the broker sends: connection frames act on the
// connection, whatever channel number they carry; the others on the channel
// that their number selects, and are dropped when no channel has it. Made by
// ConnectionImpl::parse for one frame; same thread as the connection.
#include <memory>
#include "amqp/frames/frameprocessor.h"

namespace AMQP
{

class ChannelImpl;
class ConnectionImpl;

class IncomingFrames : public FrameProcessor
{
public:
    // connection is not owned; a handler may destroy it during any call.
    explicit IncomingFrames(ConnectionImpl *connection) : _connection(connection) {}

    bool onFrame(const ConnectionStartFrame &frame) override;
    bool onFrame(const ConnectionTuneFrame &frame) override;
    bool onFrame(const ConnectionOpenOKFrame &frame) override;
    bool onFrame(const ConnectionCloseFrame &frame) override;
    bool onFrame(const ConnectionCloseOKFrame &frame) override;
    bool onFrame(const ConnectionBlockFrame &frame) override;
    bool onFrame(const ConnectionUnblockFrame &frame) override;
    bool onFrame(const HeartbeatFrame &frame) override;

    bool onFrame(const ChannelOpenOKFrame &frame) override;
    bool onFrame(const ChannelFlowOKFrame &frame) override;
    bool onFrame(const ChannelCloseFrame &frame) override;
    bool onFrame(const ChannelCloseOKFrame &frame) override;

    bool onFrame(const ExchangeDeclareOKFrame &frame) override;
    bool onFrame(const ExchangeDeleteOKFrame &frame) override;
    bool onFrame(const ExchangeBindOKFrame &frame) override;
    bool onFrame(const ExchangeUnbindOKFrame &frame) override;

    bool onFrame(const QueueDeclareOKFrame &frame) override;
    bool onFrame(const QueueBindOKFrame &frame) override;
    bool onFrame(const QueuePurgeOKFrame &frame) override;
    bool onFrame(const QueueDeleteOKFrame &frame) override;
    bool onFrame(const QueueUnbindOKFrame &frame) override;

    bool onFrame(const BasicQosOKFrame &frame) override;
    bool onFrame(const BasicConsumeOKFrame &frame) override;
    bool onFrame(const BasicCancelOKFrame &frame) override;
    bool onFrame(const BasicGetEmptyFrame &frame) override;
    bool onFrame(const BasicAckFrame &frame) override;
    bool onFrame(const BasicNackFrame &frame) override;
    bool onFrame(const BasicRecoverOKFrame &frame) override;

    bool onFrame(const ConfirmSelectOKFrame &frame) override;
    bool onFrame(const TransactionSelectOKFrame &frame) override;
    bool onFrame(const TransactionCommitOKFrame &frame) override;
    bool onFrame(const TransactionRollbackOKFrame &frame) override;

    // The frames that carry messages to the receivers (receiverframes.cpp).
    bool onFrame(const BasicCancelFrame &frame) override;
    bool onFrame(const BasicDeliverFrame &frame) override;
    bool onFrame(const BasicGetOKFrame &frame) override;
    bool onFrame(const BasicReturnFrame &frame) override;
    bool onFrame(const BasicHeaderFrame &frame) override;
    bool onFrame(const BodyFrame &frame) override;

private:
    // The channel the frame's number selects, held for the frame's handling; null when none.
    std::shared_ptr<ChannelImpl> channel(uint16_t id) const;

    ConnectionImpl *_connection; // not owned
};

} // namespace AMQP
