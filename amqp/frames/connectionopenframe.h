#pragma once
// connection.open: opens a virtual host, the last step of the handshake.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class ConnectionOpenFrame : public ConnectionFrame
{
public:
    // The frame to write.
    explicit ConnectionOpenFrame(std::string_view vhost)
        : ConnectionFrame(2 + Wire::shortStringSize(vhost)), _vhost(vhost)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionOpenFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _vhost = Wire::nextShortString(frame);
        Wire::skipShortString(frame); // reserved
        frame.nextUint8();            // reserved
    }

    uint16_t methodID() const override { return 40; }
    bool partOfHandshake() const override { return true; }

    const std::string &vhost() const { return _vhost; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        Wire::addShortString(buffer, _vhost);
        buffer.add(uint8_t(0));
        buffer.add(uint8_t(0));
    }

private:
    std::string _vhost;
};

} // namespace AMQP
