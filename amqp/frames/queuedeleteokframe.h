#pragma once
// queue.delete-ok: the queue is removed, with the number of messages it held.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class QueueDeleteOKFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueDeleteOKFrame(uint16_t channel, uint32_t messageCount) : QueueFrame(channel, 4), _messageCount(messageCount) {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueDeleteOKFrame(ReceivedFrame &frame) : QueueFrame(frame) { _messageCount = frame.nextUint32(); }

    uint16_t methodID() const override { return 41; }

    uint32_t messageCount() const { return _messageCount; }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        buffer.add(_messageCount);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint32_t _messageCount = 0;
};

} // namespace AMQP
