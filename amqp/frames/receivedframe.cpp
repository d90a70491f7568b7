/*
 * Turns one frame in the received bytes into a typed object and hands it to a FrameProcessor.
 * Construction reads the 7-octet envelope header and checks the size and the end marker; process
 * then follows the frame type, and for methods the class id and method id, to the matching frame
 * class. These steps share the inherited cursor, so the order of reads is fixed: class id, method
 * id, then the arguments. The cursor is not rewound, so process is good for one call per object.
 */
#include "amqp/frames/receivedframe.h"
#include <string>
#include "amqp/frames/allframes.h"
#include "amqp/protocolexception.h"

namespace AMQP
{

namespace
{

// The constructor takes the arguments before process runs, so if it throws, the processor is never
// called. The frame is a local and gone on return: a processor that needs a value later must copy
// it.
template <typename FrameType>
bool handle(ReceivedFrame &received, FrameProcessor *processor)
{
    FrameType frame(received);
    return frame.process(processor);
}

// Builds the exception and leaves the throw to the caller. The text in what brings its own
// trailing space: "frame type " and 5 give "unrecognized frame type 5".
ProtocolException unrecognized(const char *what, uint16_t id)
{
    return ProtocolException(std::string("unrecognized ") + what + std::to_string(id));
}

} // namespace

// FrameBuffer is the first base and so is built before InBuffer, whose constructor already asks it
// for size and data. _received refers to the whole buffer, because header(), complete() and the
// end octet check look beyond the payload.
ReceivedFrame::ReceivedFrame(const Buffer &buffer, uint32_t max)
    : FrameBuffer(buffer), InBuffer(static_cast<const FrameBuffer &>(*this)), _received(buffer)
{
    // With fewer than 7 octets the fields stay 0 and nothing is thrown; header() and complete()
    // are then false.
    if (!header()) return;
    _type = nextUint8();
    _channel = nextUint16();
    // The size check needs no more than this header, so an oversized frame is refused before its
    // payload has arrived. With max 4096, a payload of 4088 passes (4096 in total) and 4089
    // throws.
    _payloadSize = nextUint32();

    // in 64 bits, so that a maximum below 8 cannot wrap round into "no limit"
    if (max != 0 && totalSize() > max) throw ProtocolException("frame size exceeded");

    // complete() comes first because the end octet may not have arrived. It follows 7 header
    // octets and the payload: a payload of 4 puts it at offset 11, the last of 12. Without the
    // cast, a signed char would read 0xCE as -50 and never match.
    if (complete() && uint8_t(_received.byte(size_t(_payloadSize) + 7)) != 0xCE)
    {
        throw ProtocolException("invalid end of frame marker");
    }
}

bool ReceivedFrame::process(FrameProcessor *processor)
{
    switch (_type)
    {
    case 1: return processMethod(processor);
    case 2: return processHeader(processor);
    case 3: return handle<BodyFrame>(*this, processor);
    case 4:
    case 8: return handle<HeartbeatFrame>(*this, processor);
    default: throw unrecognized("frame type ", _type);
    }
}

// A content header has a class id but no method id, so one read settles the choice and
// BasicHeaderFrame starts right behind it.
bool ReceivedFrame::processHeader(FrameProcessor *processor)
{
    uint16_t classID = nextUint16();
    if (classID != 60) throw unrecognized("header frame class ", classID);
    return handle<BasicHeaderFrame>(*this, processor);
}

// Method numbers repeat between classes, so the class id has to be read first: method 10 is start
// under class 10 but declare under class 50.
bool ReceivedFrame::processMethod(FrameProcessor *processor)
{
    uint16_t classID = nextUint16();
    switch (classID)
    {
    case 10: return processConnection(processor);
    case 20: return processChannel(processor);
    case 40: return processExchange(processor);
    case 50: return processQueue(processor);
    case 60: return processBasic(processor);
    case 85: return processConfirm(processor);
    case 90: return processTransaction(processor);
    default: throw unrecognized("method frame class ", classID);
    }
}

bool ReceivedFrame::processConnection(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<ConnectionStartFrame>(*this, processor);
    case 11: return handle<ConnectionStartOKFrame>(*this, processor);
    case 20: return handle<ConnectionSecureFrame>(*this, processor);
    case 21: return handle<ConnectionSecureOKFrame>(*this, processor);
    case 30: return handle<ConnectionTuneFrame>(*this, processor);
    case 31: return handle<ConnectionTuneOKFrame>(*this, processor);
    case 40: return handle<ConnectionOpenFrame>(*this, processor);
    case 41: return handle<ConnectionOpenOKFrame>(*this, processor);
    case 50: return handle<ConnectionCloseFrame>(*this, processor);
    case 51: return handle<ConnectionCloseOKFrame>(*this, processor);
    case 60: return handle<ConnectionBlockFrame>(*this, processor);
    case 61: return handle<ConnectionUnblockFrame>(*this, processor);
    default: throw unrecognized("connection frame method ", methodID);
    }
}

bool ReceivedFrame::processChannel(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<ChannelOpenFrame>(*this, processor);
    case 11: return handle<ChannelOpenOKFrame>(*this, processor);
    case 20: return handle<ChannelFlowFrame>(*this, processor);
    case 21: return handle<ChannelFlowOKFrame>(*this, processor);
    case 40: return handle<ChannelCloseFrame>(*this, processor);
    case 41: return handle<ChannelCloseOKFrame>(*this, processor);
    default: throw unrecognized("channel frame method ", methodID);
    }
}

bool ReceivedFrame::processExchange(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<ExchangeDeclareFrame>(*this, processor);
    case 11: return handle<ExchangeDeclareOKFrame>(*this, processor);
    case 20: return handle<ExchangeDeleteFrame>(*this, processor);
    case 21: return handle<ExchangeDeleteOKFrame>(*this, processor);
    case 30: return handle<ExchangeBindFrame>(*this, processor);
    case 31: return handle<ExchangeBindOKFrame>(*this, processor);
    case 40: return handle<ExchangeUnbindFrame>(*this, processor);
    // Unbind-ok is 51, not 41 as the request number plus one would suggest; the protocol extension
    // numbers it so.
    case 51: return handle<ExchangeUnbindOKFrame>(*this, processor);
    default: throw unrecognized("exchange frame method ", methodID);
    }
}

// A payload that begins 00 32 00 32 is class 50, method 50: the first two octets led here, the
// next two pick QueueUnbindFrame, whose constructor goes on at the reserved field.
bool ReceivedFrame::processQueue(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<QueueDeclareFrame>(*this, processor);
    case 11: return handle<QueueDeclareOKFrame>(*this, processor);
    case 20: return handle<QueueBindFrame>(*this, processor);
    case 21: return handle<QueueBindOKFrame>(*this, processor);
    case 30: return handle<QueuePurgeFrame>(*this, processor);
    case 31: return handle<QueuePurgeOKFrame>(*this, processor);
    case 40: return handle<QueueDeleteFrame>(*this, processor);
    case 41: return handle<QueueDeleteOKFrame>(*this, processor);
    case 50: return handle<QueueUnbindFrame>(*this, processor);
    case 51: return handle<QueueUnbindOKFrame>(*this, processor);
    default: throw unrecognized("queue frame method ", methodID);
    }
}

bool ReceivedFrame::processBasic(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<BasicQosFrame>(*this, processor);
    case 11: return handle<BasicQosOKFrame>(*this, processor);
    case 20: return handle<BasicConsumeFrame>(*this, processor);
    case 21: return handle<BasicConsumeOKFrame>(*this, processor);
    case 30: return handle<BasicCancelFrame>(*this, processor);
    case 31: return handle<BasicCancelOKFrame>(*this, processor);
    case 40: return handle<BasicPublishFrame>(*this, processor);
    case 50: return handle<BasicReturnFrame>(*this, processor);
    case 60: return handle<BasicDeliverFrame>(*this, processor);
    case 70: return handle<BasicGetFrame>(*this, processor);
    // A get has two possible replies: 71 when there is a message, 72 when the queue had none.
    case 71: return handle<BasicGetOKFrame>(*this, processor);
    case 72: return handle<BasicGetEmptyFrame>(*this, processor);
    case 80: return handle<BasicAckFrame>(*this, processor);
    case 90: return handle<BasicRejectFrame>(*this, processor);
    case 100: return handle<BasicRecoverAsyncFrame>(*this, processor);
    case 110: return handle<BasicRecoverFrame>(*this, processor);
    case 111: return handle<BasicRecoverOKFrame>(*this, processor);
    case 120: return handle<BasicNackFrame>(*this, processor);
    default: throw unrecognized("basic frame method ", methodID);
    }
}

bool ReceivedFrame::processConfirm(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<ConfirmSelectFrame>(*this, processor);
    case 11: return handle<ConfirmSelectOKFrame>(*this, processor);
    default: throw unrecognized("confirm frame method ", methodID);
    }
}

bool ReceivedFrame::processTransaction(FrameProcessor *processor)
{
    uint16_t methodID = nextUint16();
    switch (methodID)
    {
    case 10: return handle<TransactionSelectFrame>(*this, processor);
    case 11: return handle<TransactionSelectOKFrame>(*this, processor);
    case 20: return handle<TransactionCommitFrame>(*this, processor);
    case 21: return handle<TransactionCommitOKFrame>(*this, processor);
    case 30: return handle<TransactionRollbackFrame>(*this, processor);
    case 31: return handle<TransactionRollbackOKFrame>(*this, processor);
    default: throw unrecognized("transaction frame method ", methodID);
    }
}

} // namespace AMQP
