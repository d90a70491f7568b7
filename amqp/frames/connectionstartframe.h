#pragma once
// connection.start: the broker opens the handshake with its properties.
// Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include <string>
#include <string_view>
#include "amqp/frames/connectionframe.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/frames/wirestrings.h"
#include "amqp/outbuffer.h"
#include "amqp/table.h"

namespace AMQP
{

class ConnectionStartFrame : public ConnectionFrame
{
public:
    // The frame to write.
    ConnectionStartFrame(uint8_t versionMajor, uint8_t versionMinor, const Table &properties,
                         std::string_view mechanisms, std::string_view locales)
        : ConnectionFrame(2 + uint32_t(properties.size()) + Wire::longStringSize(mechanisms) +
                          Wire::longStringSize(locales)),
          _versionMajor(versionMajor), _versionMinor(versionMinor), _properties(properties), _mechanisms(mechanisms),
          _locales(locales)
    {}

    // Reads the arguments of a received frame; throws ProtocolException when they pass its payload.
    explicit ConnectionStartFrame(ReceivedFrame &frame) : ConnectionFrame(frame)
    {
        _versionMajor = frame.nextUint8();
        _versionMinor = frame.nextUint8();
        _properties = Table(frame);
        _mechanisms = Wire::nextLongString(frame);
        _locales = Wire::nextLongString(frame);
    }

    uint16_t methodID() const override { return 10; }

    uint8_t versionMajor() const { return _versionMajor; }
    uint8_t versionMinor() const { return _versionMinor; }
    const Table &properties() const { return _properties; }
    const std::string &mechanisms() const { return _mechanisms; }
    const std::string &locales() const { return _locales; }

    void fill(OutBuffer &buffer) const override
    {
        ConnectionFrame::fill(buffer);
        buffer.add(_versionMajor);
        buffer.add(_versionMinor);
        _properties.fill(buffer);
        Wire::addLongString(buffer, _mechanisms);
        Wire::addLongString(buffer, _locales);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint8_t _versionMajor = 0;
    uint8_t _versionMinor = 0;
    Table _properties;
    std::string _mechanisms;
    std::string _locales;
};

} // namespace AMQP
