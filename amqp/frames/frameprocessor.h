#pragma once
// What is done with each frame that the broker may send. The connection
// implements it; ReceivedFrame decodes a frame and hands it here. Each call
// returns whether the frame was handled. A frame refers to the received bytes
// and lives only for the call. Used on the thread that drives the connection.

namespace AMQP
{

class BasicAckFrame;
class BasicCancelFrame;
class BasicCancelOKFrame;
class BasicConsumeOKFrame;
class BasicDeliverFrame;
class BasicGetEmptyFrame;
class BasicGetOKFrame;
class BasicHeaderFrame;
class BasicNackFrame;
class BasicQosOKFrame;
class BasicRecoverOKFrame;
class BasicReturnFrame;
class BodyFrame;
class ChannelCloseFrame;
class ChannelCloseOKFrame;
class ChannelFlowOKFrame;
class ChannelOpenOKFrame;
class ConfirmSelectOKFrame;
class ConnectionBlockFrame;
class ConnectionCloseFrame;
class ConnectionCloseOKFrame;
class ConnectionOpenOKFrame;
class ConnectionStartFrame;
class ConnectionTuneFrame;
class ConnectionUnblockFrame;
class ExchangeBindOKFrame;
class ExchangeDeclareOKFrame;
class ExchangeDeleteOKFrame;
class ExchangeUnbindOKFrame;
class HeartbeatFrame;
class QueueBindOKFrame;
class QueueDeclareOKFrame;
class QueueDeleteOKFrame;
class QueuePurgeOKFrame;
class QueueUnbindOKFrame;
class TransactionCommitOKFrame;
class TransactionRollbackOKFrame;
class TransactionSelectOKFrame;

class FrameProcessor
{
public:
    virtual ~FrameProcessor() = default;

    // Connection methods and heartbeats, whatever channel number they carry.
    virtual bool onFrame(const ConnectionStartFrame &frame) = 0;
    virtual bool onFrame(const ConnectionTuneFrame &frame) = 0;
    virtual bool onFrame(const ConnectionOpenOKFrame &frame) = 0;
    virtual bool onFrame(const ConnectionCloseFrame &frame) = 0;
    virtual bool onFrame(const ConnectionCloseOKFrame &frame) = 0;
    virtual bool onFrame(const ConnectionBlockFrame &frame) = 0;
    virtual bool onFrame(const ConnectionUnblockFrame &frame) = 0;
    virtual bool onFrame(const HeartbeatFrame &frame) = 0;

    // Replies and requests on a channel; the frame tells its channel number.
    virtual bool onFrame(const ChannelOpenOKFrame &frame) = 0;
    virtual bool onFrame(const ChannelFlowOKFrame &frame) = 0;
    virtual bool onFrame(const ChannelCloseFrame &frame) = 0;
    virtual bool onFrame(const ChannelCloseOKFrame &frame) = 0;

    virtual bool onFrame(const ExchangeDeclareOKFrame &frame) = 0;
    virtual bool onFrame(const ExchangeDeleteOKFrame &frame) = 0;
    virtual bool onFrame(const ExchangeBindOKFrame &frame) = 0;
    virtual bool onFrame(const ExchangeUnbindOKFrame &frame) = 0;

    virtual bool onFrame(const QueueDeclareOKFrame &frame) = 0;
    virtual bool onFrame(const QueueBindOKFrame &frame) = 0;
    virtual bool onFrame(const QueuePurgeOKFrame &frame) = 0;
    virtual bool onFrame(const QueueDeleteOKFrame &frame) = 0;
    virtual bool onFrame(const QueueUnbindOKFrame &frame) = 0;

    virtual bool onFrame(const BasicQosOKFrame &frame) = 0;
    virtual bool onFrame(const BasicConsumeOKFrame &frame) = 0;
    virtual bool onFrame(const BasicCancelFrame &frame) = 0;
    virtual bool onFrame(const BasicCancelOKFrame &frame) = 0;
    virtual bool onFrame(const BasicReturnFrame &frame) = 0;
    virtual bool onFrame(const BasicDeliverFrame &frame) = 0;
    virtual bool onFrame(const BasicGetOKFrame &frame) = 0;
    virtual bool onFrame(const BasicGetEmptyFrame &frame) = 0;
    virtual bool onFrame(const BasicAckFrame &frame) = 0;
    virtual bool onFrame(const BasicRecoverOKFrame &frame) = 0;
    virtual bool onFrame(const BasicNackFrame &frame) = 0;

    // The content of the message that the channel is receiving.
    virtual bool onFrame(const BasicHeaderFrame &frame) = 0;
    virtual bool onFrame(const BodyFrame &frame) = 0;

    virtual bool onFrame(const ConfirmSelectOKFrame &frame) = 0;
    virtual bool onFrame(const TransactionSelectOKFrame &frame) = 0;
    virtual bool onFrame(const TransactionCommitOKFrame &frame) = 0;
    virtual bool onFrame(const TransactionRollbackOKFrame &frame) = 0;
};

} // namespace AMQP
