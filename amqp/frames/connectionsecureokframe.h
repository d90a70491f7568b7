#pragma once
// connection.secure-ok: the answer to a challenge; never sent.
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

class ConnectionSecureOKFrame : public ConnectionFrame
{
public:
    // The frame to write.
    explicit ConnectionSecureOKFrame(std::string_view response)
        : ConnectionFrame(Wire::longStringSize(response)), _response(response)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionSecureOKFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _response = Wire::nextLongString(frame);
    }

    uint16_t methodID() const override { return 21; }

    const std::string &response() const { return _response; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        Wire::addLongString(buffer, _response);
    }

private:
    std::string _response;
};

} // namespace AMQP
