#pragma once
// connection.secure: a login challenge, which the client does not take up.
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

class ConnectionSecureFrame : public ConnectionFrame
{
public:
    // The frame to write.
    explicit ConnectionSecureFrame(std::string_view challenge)
        : ConnectionFrame(Wire::longStringSize(challenge)), _challenge(challenge)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionSecureFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _challenge = Wire::nextLongString(frame);
    }

    uint16_t methodID() const override { return 20; }

    const std::string &challenge() const { return _challenge; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        Wire::addLongString(buffer, _challenge);
    }

private:
    std::string _challenge;
};

} // namespace AMQP
