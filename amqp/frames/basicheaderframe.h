#pragma once
// The content header of a message: weight 0, the body size and the basic
// properties. The body size is the sender's word only: nothing here allocates
// for it. Lives for one send or one receipt, on the thread of its connection.
#include <cstdint>
#include "amqp/envelope.h"
#include "amqp/frames/frameprocessor.h"
#include "amqp/frames/headerframe.h"
#include "amqp/frames/receivedframe.h"
#include "amqp/metadata.h"
#include "amqp/outbuffer.h"

namespace AMQP
{

class BasicHeaderFrame : public HeaderFrame
{
public:
    // The frame to write on channel; the properties are copied.
    BasicHeaderFrame(uint16_t channel, const MetaData &metaData, uint64_t bodySize)
        : HeaderFrame(channel, 10 + metaData.size()), _bodySize(bodySize), _metaData(metaData)
    {}

    // The header of a message about to be published: its properties and body size. It refers to
    // envelope, which outlives it: a publish copies no properties.
    BasicHeaderFrame(uint16_t channel, const Envelope &envelope)
        : HeaderFrame(channel, 10 + envelope.size()), _bodySize(envelope.bodySize()), _properties(&envelope)
    {}

    // A copy owns its properties, whatever the original referred to.
    BasicHeaderFrame(const BasicHeaderFrame &that)
        : HeaderFrame(that), _weight(that._weight), _bodySize(that._bodySize), _metaData(*that._properties)
    {}
    BasicHeaderFrame &operator=(const BasicHeaderFrame &) = delete;

    // Reads weight, body size and properties; throws ProtocolException when
    // they pass the payload.
    explicit BasicHeaderFrame(ReceivedFrame &frame)
        : HeaderFrame(frame), _weight(frame.nextUint16()), _bodySize(frame.nextUint64()), _metaData(frame)
    {}

    uint16_t classID() const override { return 60; }

    uint64_t bodySize() const { return _bodySize; }
    const MetaData &metaData() const { return *_properties; }

    void fill(OutBuffer &buffer) const override
    {
        HeaderFrame::fill(buffer);
        buffer.add(_weight);
        buffer.add(_bodySize);
        _properties->fill(buffer);
    }

    bool process(FrameProcessor *processor) override { return processor->onFrame(*this); }

private:
    uint16_t _weight = 0;
    uint64_t _bodySize;
    MetaData _metaData;
    const MetaData *_properties = &_metaData; // the frame's own, or the envelope's
};

} // namespace AMQP
