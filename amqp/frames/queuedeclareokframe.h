#pragma once
// queue.declare-ok: the declared queue with its message and consumer counts.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class QueueDeclareOKFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueDeclareOKFrame(uint16_t channel, std::string_view name, uint32_t messageCount, uint32_t consumerCount)
        : QueueFrame(channel, 8 + Wire::shortStringSize(name)), _name(name), _messageCount(messageCount),
          _consumerCount(consumerCount)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueDeclareOKFrame(ReceivedFrame &frame) : QueueFrame(frame)
    {
        _name = Wire::nextShortString(frame);
        _messageCount = frame.nextUint32();
        _consumerCount = frame.nextUint32();
    }

    uint16_t methodID() const override { return 11; }

    const std::string &name() const { return _name; }
    uint32_t messageCount() const { return _messageCount; }
    uint32_t consumerCount() const { return _consumerCount; }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        Wire::addShortString(buffer, _name);
        buffer.add(_messageCount);
        buffer.add(_consumerCount);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    std::string _name;
    uint32_t _messageCount = 0;
    uint32_t _consumerCount = 0;
};

} // namespace AMQP
