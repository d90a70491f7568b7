#pragma once
// queue.delete: removes a queue.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/booleanset.h"
#include "amqp/frames/queueframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class QueueDeleteFrame : public QueueFrame
{
public:
    // The frame to write on channel.
    QueueDeleteFrame(uint16_t channel, std::string_view name, bool ifUnused, bool ifEmpty, bool noWait)
        : QueueFrame(channel, 3 + Wire::shortStringSize(name)), _name(name), _bits(ifUnused, ifEmpty, noWait)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit QueueDeleteFrame(ReceivedFrame &frame) : QueueFrame(frame)
    {
        frame.nextUint16(); // reserved
        _name = Wire::nextShortString(frame);
        _bits = BooleanSet(frame);
    }

    uint16_t methodID() const override { return 40; }
    bool synchronous() const override { return !noWait(); }

    const std::string &name() const { return _name; }
    bool ifUnused() const { return _bits.get(0); }
    bool ifEmpty() const { return _bits.get(1); }
    bool noWait() const { return _bits.get(2); }

    void fill(OutBuffer &buffer) const override
    {
        QueueFrame::fill(buffer);
        buffer.add(uint16_t(0));
        Wire::addShortString(buffer, _name);
        _bits.fill(buffer);
    }

private:
    std::string _name;
    BooleanSet _bits;
};

} // namespace AMQP
