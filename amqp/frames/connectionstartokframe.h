#pragma once
// connection.start-ok: the client properties and the login.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class ConnectionStartOKFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionStartOKFrame(const Table &properties, std::string_view mechanism, std::string_view response,
                           std::string_view locale)
        : ConnectionFrame(uint32_t(properties.size()) + Wire::shortStringSize(mechanism) +
                          Wire::longStringSize(response) + Wire::shortStringSize(locale)),
          _properties(properties), _mechanism(mechanism), _response(response), _locale(locale)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionStartOKFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _properties = Table(frame);
        _mechanism = Wire::nextShortString(frame);
        _response = Wire::nextLongString(frame);
        _locale = Wire::nextShortString(frame);
    }

    uint16_t methodID() const override { return 11; }
    bool partOfHandshake() const override { return true; }

    const Table &properties() const { return _properties; }
    const std::string &mechanism() const { return _mechanism; }
    const std::string &response() const { return _response; }
    const std::string &locale() const { return _locale; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        _properties.fill(buffer);
        Wire::addShortString(buffer, _mechanism);
        Wire::addLongString(buffer, _response);
        Wire::addShortString(buffer, _locale);
    }

private:
    Table _properties;
    std::string _mechanism;
    std::string _response;
    std::string _locale;
};

} // namespace AMQP
