#pragma once
// A content header frame: class id, then what the class puts in its header.
// Same thread as its connection.
#include <cstdint>
#include "amqp/frames/extframe.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class HeaderFrame : public ExtFrame
{
public:
    virtual uint16_t classID() const = 0;

    uint8_t type() const override { return 2; }

    void fill(OutBuffer &buffer) const override
    {
        ExtFrame::fill(buffer);
        buffer.add(classID());
    }

protected:
    // size is that of what follows the class id.
    HeaderFrame(uint16_t channel, uint32_t size) : ExtFrame(channel, size + 2) {}
    explicit HeaderFrame(const ReceivedFrame &frame) : ExtFrame(frame) {}
};

} // namespace AMQP
